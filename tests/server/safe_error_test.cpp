/*
 * Pins safeError's filter for server codes: one to 80 lowercase letters or underscores pass
 * unchanged, an empty code becomes the not-informed text, and anything else, including digits,
 * hyphens, spaces, accents, control bytes or a NUL, becomes the generic text.
 */
#include "server/safe_error.h"

#include <gtest/gtest.h>

namespace quillmora {
namespace {

TEST(SafeError, LetsOnlyShortLowercaseCodesThrough) {
    struct Case {
        std::string code;
        std::string want;
    } cases[] = {
        {"device_auth_required", "device_auth_required"},
        {"_", "_"},
        {std::string(80, 'a'), std::string(80, 'a')},
        {"", "não informado"},
        {std::string(81, 'a'), "erro do servidor"},
        {"Device_auth_required", "erro do servidor"},
        {"error2", "erro do servidor"},
        {"rate-limited", "erro do servidor"},
        {"rate limited", "erro do servidor"},
        {"código", "erro do servidor"},
        {"ok\n<script>", "erro do servidor"},
        {std::string("a\0b", 3), "erro do servidor"},
    };
    for (const auto& c : cases) EXPECT_EQ(safeError(c.code), c.want) << "code: " << c.code;
}

}  // namespace
}  // namespace quillmora
