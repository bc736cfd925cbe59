/*
 * Keeps the account session in "account.dpapi" in the program folder. Loading reads the file
 * through loadProtected, decodes the JSON and rejects a session that fails the consistency check.
 * Saving encodes the record and writes it through saveProtected with the same rule, and deleting
 * removes the file.
 */
#include "storage/account_session.h"

#include "platform/files.h"
#include "storage/protected_file.h"

namespace quillmora {
namespace {

constexpr int kVersion = 1;
constexpr std::size_t kMinTokenSize = 40;
constexpr std::size_t kMaxTokenSize = 256;
constexpr std::size_t kUUIDSize = 36;

// Shared by load and save; "%w" in each message takes the underlying error.
constexpr ProtectedFileRule kAccountFile{
    .temporaryPattern = "session-*.tmp",
    .moveFailure = "não foi possível salvar a sessão: %w",
    .openFailure = "sessão salva não pôde ser aberta: %w",
    .writeThrough = true,
};

// Name, Verified and the characters of the UUID are not examined.
bool consistent(const accountSession& session) {
    // For example a 39-byte token, a 35-byte UUID or an empty Email rejects the whole session.
    return session.Version == kVersion && session.Token.size() >= kMinTokenSize &&
           session.Token.size() <= kMaxTokenSize && session.AccountUUID.size() == kUUIDSize &&
           !session.Email.empty();
}

}  // namespace

Result<std::filesystem::path> accountFile(const DataFolder& folder) {
    auto path = folder.file("account.dpapi");
    // Without a base folder no path exists, so every operation fails with this message.
    if (!path) return fail("LOCALAPPDATA não encontrado");
    return *path;
}

Result<std::optional<accountSession>> loadAccount(const DataFolder& folder) {
    auto path = accountFile(folder);
    if (!path) return std::unexpected(path.error());
    auto text = loadProtected(folder, *path, kAccountFile);
    if (!text) return std::unexpected(text.error());
    // A missing file is no session, not an error.
    if (!*text) return std::optional<accountSession>();
    // The decoder's own message is not shown for this record.
    auto session = json::decode<accountSession>(**text);
    if (!session) return fail("arquivo local da sessão da conta inválido");
    // A session that decodes but breaks the size rules is refused rather than returned.
    if (!consistent(*session)) return fail("sessão local inconsistente");
    return std::optional<accountSession>(std::move(*session));
}

Result<void> saveAccount(const DataFolder& folder, const accountSession& session) {
    auto path = accountFile(folder);
    if (!path) return std::unexpected(path.error());
    // Nothing here checks consistency, so the loader rejects a session saved with, say, a short
    // token.
    return saveProtected(folder, *path, json::encode(session), kAccountFile);
}

Result<void> deleteAccount(const DataFolder& folder) {
    auto path = accountFile(folder);
    if (!path) return std::unexpected(path.error());
    return platform::removeFile(*path);
}

}  // namespace quillmora
