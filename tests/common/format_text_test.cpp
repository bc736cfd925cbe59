/*
 * Checks formatText, which fills %d and %s placeholders from its arguments, left to right.
 */
#include "common/format_text.h"

#include <gtest/gtest.h>

namespace quillmora {
namespace {

TEST(FormatText, FillsPlaceholdersInOrderAndLeavesTheRest) {
    EXPECT_EQ(formatText("cadastro recusado (HTTP %d; código %s)", 409, "não informado"),
              "cadastro recusado (HTTP 409; código não informado)");
    EXPECT_EQ(formatText("servidor de autenticação indisponível (HTTP %d)", 503),
              "servidor de autenticação indisponível (HTTP 503)");
    // A placeholder takes the next argument whatever its type, so "a" fills %d. A "%" followed by
    // a space stays literal. Once the arguments run out, %s and the unknown %x stay as written.
    EXPECT_EQ(formatText("100% %d %s %x", {"a"}), "100% a %s %x");  // missing argument: kept
    // Substituted text is not scanned again for placeholders.
    EXPECT_EQ(formatText("%s", {"%d"}), "%d");                        // arguments are not re-read
}

}  // namespace
}  // namespace quillmora
