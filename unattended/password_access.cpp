/*
 * Password access settings: a password is checked against length and strength rules, turned into a
 * PBKDF2 verifier under a fresh random salt, and written as hex into the Unattended field of the
 * remote vault; disabling writes an empty field. Every write goes through store(), which holds
 * vaultMu across the whole load-modify-save so that concurrent vault writers do not overwrite each
 * other's changes.
 */
#include "unattended/password_access.h"

#include <algorithm>
#include <mutex>

#include "common/crypto.h"
#include "common/unicode_categories.h"
#include "common/utf8.h"
#include "storage/remote_vault.h"
#include "unattended/verifier.h"

namespace quillmora {
namespace {

// All the size limits below count bytes of the UTF-8 text, not characters.
constexpr std::size_t kMinPasswordSize = 16;
constexpr std::size_t kMaxPasswordSize = 128;
constexpr std::size_t kMinPassphraseSize = 24;
constexpr std::size_t kMinPassphraseSpaces = 2;
constexpr int kMinClasses = 3;
constexpr std::size_t kSaltSize = 16;

// How many of the four classes (uppercase, lowercase, digit, other) occur; a byte that
// is not valid UTF-8 decodes to U+FFFD and counts as other.
int characterClasses(std::string_view password) {
    bool seen[4] = {};
    // Each decoded code point marks its category, and the result counts the distinct categories
    // seen: "Abcdefgh12345678" marks uppercase, lowercase and digit, which gives 3.
    for (char32_t c : utf8::decode(password)) seen[static_cast<int>(unicode::category(c))] = true;
    return static_cast<int>(std::count(std::begin(seen), std::end(seen), true));
}

bool passphrase(std::string_view password) {
    // A passphrase needs only length and at least two ASCII spaces, whatever character classes it
    // uses.
    return password.size() >= kMinPassphraseSize &&
           static_cast<std::size_t>(std::count(password.begin(), password.end(), ' ')) >= kMinPassphraseSpaces;
}

Result<void> store(const DataFolder& folder, std::optional<unattendedSettings> settings) {
    // If loading fails nothing is written and the load error is returned; otherwise the vault is
    // saved whole with only Unattended replaced.
    std::scoped_lock lock(vaultMu);
    auto vault = loadVault(folder);
    if (!vault) return std::unexpected(vault.error());
    vault->Unattended = std::move(settings);
    return saveVault(folder, *vault);
}

}  // namespace

Result<void> checkUnattendedPassword(std::string_view password) {
    if (password.size() < kMinPasswordSize || password.size() > kMaxPasswordSize)
        return fail("senha deve ter 16 a 128 caracteres");
    if (characterClasses(password) < kMinClasses && !passphrase(password))
        return fail("use 16+ caracteres misturando letras, números e símbolos, ou uma frase longa de 24+ caracteres");
    return {};
}

Result<void> configureUnattended(const DataFolder& folder, std::string_view password, bool allowControl) {
    if (auto checked = checkUnattendedPassword(password); !checked) return checked;
    auto salt = crypto::randomBytes(kSaltSize);
    if (!salt) return std::unexpected(salt.error());
    // The derivation runs here, outside store()'s lock, so other vault users are not kept waiting
    // by its 600000 iterations.
    auto key = derivePBKDF2(asBytes(password), *salt, kUnattendedIterations);
    if (!key) return std::unexpected(key.error());
    return store(folder, unattendedSettings{
                             .Enabled = true,
                             .Salt = crypto::hexLower(*salt),
                             .Verifier = crypto::hexLower(*key),
                             .Iterations = kUnattendedIterations,
                             .AllowControl = allowControl,
                         });
}

Result<void> disableUnattended(const DataFolder& folder) { return store(folder, std::nullopt); }

}  // namespace quillmora
