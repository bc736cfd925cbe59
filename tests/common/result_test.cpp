/*
 * Checks Error::wrap, which builds a message by putting the inner error's message where the format
 * has %w.
 */
#include "common/result.h"

#include <gtest/gtest.h>

namespace quillmora {
namespace {

// A "%" not followed by "w" stays literal, including a trailing one. A format without %w drops the
// inner message entirely.
TEST(ErrorWrap, PlacesInnerMessageWhereFormatSaysW) {
    Error inner("dados criptograficos vazios");
    struct Case {
        const char* format;
        const char* want;
    } cases[] = {
        {"identidade existe mas não foi possível descriptografá-la: %w",
         "identidade existe mas não foi possível descriptografá-la: dados criptograficos vazios"},
        {"%w", "dados criptograficos vazios"},
        {"sem marcador", "sem marcador"},
        {"100% certo: %w", "100% certo: dados criptograficos vazios"},
        {"fim %", "fim %"},
    };
    for (const auto& c : cases) EXPECT_EQ(Error::wrap(c.format, inner).message(), c.want) << c.format;
}

// Wrapping an already wrapped error nests the texts, and each layer puts its prefix in front of
// the inner text.
TEST(ErrorWrap, NestsAroundAnAlreadyWrappedError) {
    Error inner = Error::wrap("proteção do Windows indisponível: %w", Error("chave mestra ausente"));
    EXPECT_EQ(Error::wrap("sessão salva não pôde ser aberta: %w", inner).message(),
              "sessão salva não pôde ser aberta: proteção do Windows indisponível: chave mestra ausente");
}

}  // namespace
}  // namespace quillmora
