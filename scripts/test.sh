#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine, builds the test build
# (AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMORA_SANITIZE=ON
cmake --build build-test
ctest --test-dir build-test --output-on-failure --timeout 300 -j2
