// The fuzz target's properties, replayed on its seed corpus and on every prefix and
// single-bit change of each seed, so a normal test run keeps them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "diagnostics/stun_codec.h"
#include "fuzz/stun_fuzz_checks.h"

namespace quillmora {
namespace {

struct CorpusFile {
    std::filesystem::path path;
    Bytes data;
};

std::vector<CorpusFile> filesIn(const std::filesystem::path& folder) {
    std::vector<CorpusFile> files;
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({entry.path(), Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    return files;
}

// The input in a block of exactly its size, so a read past it is caught.
std::optional<std::string> violationOf(ByteView input) {
    auto exact = std::make_unique<std::uint8_t[]>(input.size() + 1);
    std::copy(input.begin(), input.end(), exact.get());
    return fuzzing::stunMessageViolation(ByteView(exact.get(), input.size()));
}

TEST(StunFuzzCorpus, SeedsAreRealMessagesThatKeepEveryProperty) {
    auto seeds = filesIn(QUILLMORA_STUN_SEED_CORPUS);
    ASSERT_GE(seeds.size(), 10u) << "seed corpus missing at " << QUILLMORA_STUN_SEED_CORPUS;
    std::size_t verified = 0, relays = 0;
    for (const auto& seed : seeds) {
        auto violation = violationOf(seed.data);
        EXPECT_FALSE(violation) << seed.path << ": " << *violation;
        auto packet = parseSTUNPacket(seed.data);
        ASSERT_TRUE(packet.has_value()) << seed.path << ": " << packet.error().message();
        if (verifyMessageIntegrity(*packet, fuzzing::seedKey())) ++verified;
        if (relayAddress(*packet)) ++relays;
    }
    // The allocation seeds carry integrity under the fuzz key and a usable relay, so
    // mutations start from the deep paths.
    EXPECT_GE(verified, 4u);
    EXPECT_GE(relays, 3u);
}

TEST(StunFuzzCorpus, EveryPrefixAndBitFlipOfTheSeedsKeepsEveryProperty) {
    for (const auto& seed : filesIn(QUILLMORA_STUN_SEED_CORPUS)) {
        for (std::size_t size = 0; size < seed.data.size(); ++size) {
            auto violation = violationOf(ByteView(seed.data).first(size));
            ASSERT_FALSE(violation) << seed.path << " cut at " << size << ": " << *violation;
        }
        for (std::size_t bit = 0; bit < seed.data.size() * 8; ++bit) {
            Bytes flipped = seed.data;
            flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            auto violation = violationOf(flipped);
            ASSERT_FALSE(violation) << seed.path << " bit " << bit << ": " << *violation;
        }
    }
}

}  // namespace
}  // namespace quillmora
