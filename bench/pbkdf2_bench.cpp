// The derivation of password access at its fixed iteration count, next to the crypto
// library's own PBKDF2 called directly with the same input, in one run:
//
//   pbkdf2_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
//
// The goal is a ratio of 1.0: the verifier costs no more than the library does.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "unattended/verifier.h"

namespace {

constexpr std::string_view kPassword = "Senha-de-acesso-com-24-bytes";
constexpr std::array<std::uint8_t, 16> kSalt = {0x3a, 0x91, 0x07, 0xc4, 0x5e, 0x22, 0xf0, 0x18,
                                                0x6d, 0xb3, 0x49, 0x0e, 0xa7, 0x55, 0xc1, 0x7f};

void BM_derivePBKDF2(benchmark::State& state) {
    for (auto _ : state) {
        auto key = quillmora::derivePBKDF2(quillmora::asBytes(kPassword), kSalt, quillmora::kUnattendedIterations);
        if (!key) {
            state.SkipWithError(key.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(key->data());
        benchmark::ClobberMemory();
    }
}

void BM_PKCS5_PBKDF2_HMAC(benchmark::State& state) {
    for (auto _ : state) {
        std::array<std::uint8_t, 32> key{};
        if (PKCS5_PBKDF2_HMAC(kPassword.data(), static_cast<int>(kPassword.size()), kSalt.data(),
                              static_cast<int>(kSalt.size()), quillmora::kUnattendedIterations, EVP_sha256(),
                              static_cast<int>(key.size()), key.data()) != 1) {
            state.SkipWithError("PKCS5_PBKDF2_HMAC falhou");
            break;
        }
        benchmark::DoNotOptimize(key.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_derivePBKDF2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PKCS5_PBKDF2_HMAC)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
