/*
 * Checks validUUID, which accepts 36 bytes of hex in 8-4-4-4-12 groups in either case, and
 * validRemoteID, which accepts exactly nine ASCII digits.
 */
#include "common/validity.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmora {
namespace {

// The layout alone decides validity, so the all-zero UUID passes. The last case is 36 bytes long
// with a NUL at the end, so the length check passes and the per-character hex check has to refuse
// it.
TEST(ValidUUID, Table) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {"123E4567-E89B-12D3-A456-426614174000", true},  // either case
        {"00000000-0000-0000-0000-000000000000", true},  // version bits not examined
        {"123e4567-e89b-12d3-a456-42661417400", false},  // 35 bytes
        {"123e4567-e89b-12d3-a456-4266141740000", false},
        {"123e4567e-89b-12d3-a456-426614174000", false},  // dash moved
        {"123e4567-e89b-12d3-a456_426614174000", false},
        {"123g4567-e89b-12d3-a456-426614174000", false},  // not hex
        {"{23e4567-e89b-12d3-a456-426614174000", false},
        {"", false},
        {std::string("123e4567-e89b-12d3-a456-42661417400\0", 36), false},
    };
    for (const auto& c : cases) EXPECT_EQ(validUUID(c.text), c.valid) << c.text;
}

// Leading zeros are allowed. Anything other than exactly nine bytes of '0' to '9' is refused,
// including surrounding white space and full-width digits.
TEST(ValidRemoteID, Table) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"123456789", true},  {"000000001", true},  {"12345678", false}, {"1234567890", false},
        {"12345678a", false}, {" 12345678", false}, {"12345678\n", false},
        {"１２３４５６７８９", false},  // full-width digits are not ASCII
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validRemoteID(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace quillmora
