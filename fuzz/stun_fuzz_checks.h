#pragma once
// Properties that must hold for any datagram handed to the STUN codec: the parser
// stays inside the datagram and its declared length, every refusal is one of the
// codec's messages, and a message rebuilt from what was parsed parses and verifies.

#include <optional>
#include <string>

#include "common/bytes.h"
#include "diagnostics/turn_messages.h"

namespace quillmora::fuzzing {

// The key the seed messages carry MESSAGE-INTEGRITY under.
TurnKey seedKey();

// A description of the first property that `datagram` breaks; nullopt when all hold.
std::optional<std::string> stunMessageViolation(ByteView datagram);

}  // namespace quillmora::fuzzing
