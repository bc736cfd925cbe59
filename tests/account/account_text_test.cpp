/*
 * Checks two account text helpers. normalizedEmail trims the address, lowercases it, and refuses
 * addresses whose shape or length is implausible. deviceListText writes a count header and lists
 * at most five devices. It caps the text at 235 bytes with a trailing "...", and the cut never
 * falls inside a UTF-8 character.
 */
#include <gtest/gtest.h>

#include "account/account_operations.h"

namespace quillmora {
namespace {

// The length limit sits between these two cases: 186 'a' plus "@b.co" is 191 bytes and is refused,
// while 185 plus 5 is 190 bytes and is kept. The last case shows that lowercasing reaches beyond
// ASCII.
TEST(NormalizedEmail, TrimsLowersAndRefusesImplausibleAddresses) {
    struct Case {
        std::string typed;
        std::optional<std::string> want;
    } cases[] = {
        {"  Pessoa@Example.COM \t", "pessoa@example.com"},
        {"a@b.c", "a@b.c"},  // 5 bytes
        {"a@bc", std::nullopt},
        {"pessoa.example.com", std::nullopt},
        {"   ", std::nullopt},
        {std::string(186, 'a') + "@b.co", std::nullopt},  // 191 bytes
        {std::string(185, 'a') + "@b.co", std::string(185, 'a') + "@b.co"},
        {"JOSÉ@EXEMPLO.COM.BR", "josé@exemplo.com.br"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizedEmail(c.typed), c.want) << c.typed;
}

// Builds nine-digit ids while i stays below 10, for example i = 3 gives "100000003". Each device
// gets the same name and an empty first field.
std::vector<accountDevice> devices(std::size_t count, const std::string& name) {
    std::vector<accountDevice> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back({"", "10000000" + std::to_string(i), name});
    return out;
}

// With seven devices the header still says 7, but only the ids ending 0 to 4 appear.
TEST(DeviceListText, ShowsFiveCountsAllAndCutsAt235Bytes) {
    EXPECT_EQ(deviceListText({}), "Nenhum computador vinculado à sua conta.");
    EXPECT_EQ(deviceListText(devices(2, "pc")), "2 computador(es): 100000000 (pc), 100000001 (pc)");

    std::string seven = deviceListText(devices(7, "pc"));
    EXPECT_EQ(seven.rfind("7 computador(es): ", 0), 0u);
    EXPECT_NE(seven.find("100000004 (pc)"), std::string::npos);
    EXPECT_EQ(seven.find("100000005"), std::string::npos);

    // Each entry is 9 id bytes plus " (", 60 name bytes and ")", which is 72 bytes. Five entries
    // are far past 235, so the text becomes 232 bytes plus "...".
    std::string longList = deviceListText(devices(5, std::string(60, 'n')));
    EXPECT_EQ(longList.size(), 235u);
    EXPECT_EQ(longList.substr(232), "...");
}

TEST(DeviceListText, TheCutNeverSplitsACharacter) {
    // "1 computador(es): 100000000 (" is 29 bytes; two-byte characters from there put
    // byte 232 in the middle of one, so the cut backs off by one byte.
    std::string name;
    for (int i = 0; i < 120; ++i) name += "é";
    std::string text = deviceListText(devices(1, name));
    EXPECT_EQ(text.size(), 231u + 3u);
    EXPECT_EQ(text.substr(text.size() - 3), "...");
    // The two bytes before the ellipsis form a whole "é", not half of one.
    EXPECT_EQ(text.substr(text.size() - 5, 2), "é");
}

}  // namespace
}  // namespace quillmora
