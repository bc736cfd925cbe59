// libFuzzer entry point for the STUN codec: parseSTUNPacket, relayAddress,
// verifyMessageIntegrity and the texts of a TURN challenge. Built with clang's
// -fsanitize=fuzzer, or linked with coverage_driver.cpp where clang cannot build
// the code base.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/stun_fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto violation = quillmora::fuzzing::stunMessageViolation(quillmora::ByteView(data, size));
    if (violation) {
        std::fprintf(stderr, "STUN codec property broken: %s\n", violation->c_str());
        std::abort();
    }
    return 0;
}
