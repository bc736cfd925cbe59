#pragma once
// Switching password access on and off on this computer. The host keeps only a salt
// and the key derived from the password (the verifier), in the remote vault.

#include <string_view>

#include "common/result.h"
#include "storage/data_folder.h"

namespace quillmora {

// The length and strength rules for an access password: 16 to 128 bytes, and at least
// three of uppercase letters, lowercase letters, decimal digits and other characters,
// or else a phrase of 24 bytes or more with at least two spaces.
Result<void> checkUnattendedPassword(std::string_view password);

// Checks the password, derives a new verifier under a fresh salt (before taking the
// vault's lock: the derivation is slow) and stores the enabled settings, replacing
// any earlier ones. The password itself is not stored.
Result<void> configureUnattended(const DataFolder& folder, std::string_view password, bool allowControl);

// Removes the settings; already off is not an error, and the file is rewritten.
Result<void> disableUnattended(const DataFolder& folder);

}  // namespace quillmora
