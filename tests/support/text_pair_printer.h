#pragma once
// Readable test failures for the report channel's title/text pairs.

#include <ostream>

#include "core/report_channel.h"

namespace quillmora {

inline void PrintTo(const TextPair& pair, std::ostream* out) {
    *out << "{\"" << pair.title << "\", \"" << pair.text << "\"}";
}

}  // namespace quillmora
