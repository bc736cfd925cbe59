/*
 * Cuts typed text to a limit in UTF-16 units and checks a target ID through validRemoteID.
 */
#include "window/input_rules.h"

#include "common/utf8.h"
#include "common/validity.h"

namespace quillmora::window {

std::string firstUTF16Units(std::string_view text, std::size_t limit) {
    std::u32string kept;
    std::size_t units = 0;
    for (char32_t c : utf8::decode(text)) {
        std::size_t needed = c > 0xFFFF ? 2 : 1;
        // With limit 3, "ab" followed by a character above U+FFFF keeps "ab" and appends U+FFFD.
        // With limit 2, nothing is appended.
        if (units + needed > limit) {
            if (units < limit) kept.push_back(U'\uFFFD');  // a lone high surrogate
            break;
        }
        kept.push_back(c);
        units += needed;
    }
    return utf8::encode(kept);
}

bool nineDigits(std::string_view text) { return validRemoteID(text); }

}  // namespace quillmora::window
