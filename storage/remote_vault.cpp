/*
 * Implements the vault operations as whole-file transactions on recent-vault.dpapi. Changes go
 * through updateVault and reads through readVault. Both hold vaultMu across the load, and
 * updateVault also holds it across the save, so two callers in this process cannot interleave a
 * load-modify-save. A missing file loads as a default remoteVault. A file that exists but fails to
 * decode, or is not version 1, is an error, and updates then return before saving.
 */
#include "storage/remote_vault.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/format_text.h"
#include "common/validity.h"
#include "platform/clock.h"
#include "storage/protected_file.h"

namespace quillmora {

// A plain std::mutex, so the change and read callbacks must not call any operation here that locks
// it again.
std::mutex vaultMu;

namespace {

constexpr std::int64_t kVersion = 1;
constexpr std::size_t kFingerprintSize = 64;
constexpr std::size_t kMinPasswordSize = 16;
constexpr std::size_t kMaxPasswordSize = 128;

constexpr char kInvalidVault[] = "Histórico protegido está inválido";

// The vault skips the folder sync after the move and reports the rename's error unwrapped.
constexpr ProtectedFileRule kVaultFile{
    .temporaryPattern = "vault-*.tmp",
    .moveFailure = "",  // the rename's own error
    .openFailure = "Histórico DPAPI não pôde ser aberto. O arquivo não será sobrescrito",
    .writeThrough = false,
};

// One load-modify-save under vaultMu. `change` edits the loaded vault; its error
// leaves the file as it was.
template <class Change>
Result<void> updateVault(const DataFolder& folder, Change&& change) {
    std::scoped_lock lock(vaultMu);
    auto vault = loadVault(folder);
    if (!vault) return std::unexpected(vault.error());
    // change runs only after a successful load. Its error returns before saveVault, so the file is
    // left exactly as it was.
    if (auto changed = change(*vault); !changed) return changed;
    return saveVault(folder, *vault);
}

// One load under vaultMu, and what `read` takes from it.
template <class Read>
auto readVault(const DataFolder& folder, Read&& read) -> Result<decltype(read(std::declval<const remoteVault&>()))> {
    std::scoped_lock lock(vaultMu);
    auto vault = loadVault(folder);
    if (!vault) return std::unexpected(vault.error());
    // read sees the loaded copy only through a const reference, so a reader cannot alter what is
    // returned to others.
    return read(std::as_const(*vault));
}

}  // namespace

Result<std::filesystem::path> vaultPath(const DataFolder& folder) {
    auto path = folder.file("recent-vault.dpapi");
    if (!path) return fail("LOCALAPPDATA indisponível");
    return *path;
}

std::string encodeVault(const remoteVault& vault) { return json::encode(vault); }

Result<remoteVault> decodeVault(std::string_view json) {
    // Members absent (or null) keep the defaults of remoteVault, so a file without
    // "version" counts as version 1 and null maps stay empty.
    auto vault = json::decode<remoteVault>(json);
    // Both a parse failure and any other version, such as 2, collapse into kInvalidVault, so the
    // parser's own message is not passed on.
    if (!vault || vault->Version != kVersion) return fail(kInvalidVault);
    return vault;
}

Result<remoteVault> loadVault(const DataFolder& folder) {
    auto path = vaultPath(folder);
    if (!path) return std::unexpected(path.error());
    auto text = loadProtected(folder, *path, kVaultFile);
    if (!text) return std::unexpected(text.error());
    // No file yields the defaults: version 1, History nullopt, empty maps, no Unattended.
    if (!*text) return remoteVault{};
    return decodeVault(**text);
}

Result<void> saveVault(const DataFolder& folder, const remoteVault& vault) {
    auto path = vaultPath(folder);
    if (!path) return std::unexpected(path.error());
    return saveProtected(folder, *path, encodeVault(vault), kVaultFile);
}

void addToHistory(remoteVault& vault, std::string_view id, std::string_view name, std::string_view timeText) {
    // The first addition turns a null history into an empty list, so an encoded vault shows null
    // only until the first approval.
    if (!vault.History) vault.History.emplace();
    auto& history = *vault.History;
    // Only the first entry with this ID is refreshed; any later duplicate read from the file stays
    // untouched.
    auto found = std::find_if(history.begin(), history.end(), [&](const recentConnection& c) { return c.ID == id; });
    if (found != history.end()) {
        found->LastConnect = timeText;
        // A count read from the file may already be at the top; it stays there.
        if (found->Successful < std::numeric_limits<std::int64_t>::max()) ++found->Successful;
        if (!name.empty()) found->Name = name;
    } else {
        // A new entry starts with one successful connection.
        history.push_back(recentConnection{std::string(id), std::string(name), std::string(timeText), 1});
    }
    // stable_sort keeps ties in their previous order. RFC 3339 texts with the same layout and
    // offset compare in time order, which keeps the most recent first.
    std::stable_sort(history.begin(), history.end(), [](const recentConnection& a, const recentConnection& b) {
        return a.LastConnect > b.LastConnect;  // byte order of the texts, not instants
    });
    // After sorting, the entries with the smallest time texts are dropped: with 41 entries, the
    // last one goes.
    if (history.size() > kHistoryLimit) history.resize(kHistoryLimit);
}

Result<void> rememberConnection(const DataFolder& folder, std::string_view id, std::string_view name) {
    // The default clock supplies the local RFC 3339 time of this call.
    return rememberConnection(folder, id, name, [] { return platform::localTimeRFC3339(); });
}

Result<void> rememberConnection(const DataFolder& folder, std::string_view id, std::string_view name,
                                const TimeSource& now) {
    // The ID is checked before the lock is taken, so an invalid ID never touches the file.
    if (!validRemoteID(id)) return fail("ID inválido");
    return updateVault(folder, [&](remoteVault& vault) -> Result<void> {
        // now() is called while vaultMu is held, inside the update.
        addToHistory(vault, id, name, now());
        return {};
    });
}

Result<std::vector<recentConnection>> recentConnections(const DataFolder& folder) {
    return readVault(folder, [](const remoteVault& vault) {
        // A null history is returned as an empty list.
        return vault.History.value_or(std::vector<recentConnection>{});
    });
}

Result<bool> trustedPeer(const DataFolder& folder, std::string_view id, std::string_view fingerprint) {
    auto pinned = readVault(folder, [&](const remoteVault& vault) {
        // An empty string stands for no pin; pinPeer never stores an empty fingerprint because its
        // length must be 64.
        auto it = vault.Pins.find(std::string(id));
        return it == vault.Pins.end() ? std::string() : it->second;
    });
    if (!pinned) return std::unexpected(pinned.error());
    if (pinned->empty()) return false;
    if (*pinned != fingerprint)
        return fail("ALERTA: fingerprint do dispositivo foi alterado. Revogue ou valide a identidade antes de prosseguir");
    return true;
}

Result<void> pinPeer(const DataFolder& folder, std::string_view id, std::string_view fingerprint) {
    // Only the fingerprint's length is checked here: exactly 64 characters.
    if (!validRemoteID(id) || fingerprint.size() != kFingerprintSize) return fail("Fingerprint inválido");
    return updateVault(folder, [&](remoteVault& vault) -> Result<void> {
        // operator[] inserts an empty pin for a new ID. A refusal below returns before the save,
        // so that insertion never reaches the file.
        auto& pin = vault.Pins[std::string(id)];
        // Pinning the fingerprint already stored is accepted and rewrites the file unchanged.
        if (!pin.empty() && pin != fingerprint)
            return fail(formatText("identidade do ID %s foi alterada. Pinning bloqueou o acesso", {id}));
        pin = fingerprint;
        return {};
    });
}

Result<void> saveRemotePassword(const DataFolder& folder, std::string_view id, std::string_view password) {
    if (!validRemoteID(id)) return fail("ID Quillmora inválido");
    // size() counts bytes, so multibyte characters count more than once toward the 16..128 range.
    if (password.size() < kMinPasswordSize || password.size() > kMaxPasswordSize)
        return fail("a senha de acesso deve ter entre 16 e 128 caracteres");
    return updateVault(folder, [&](remoteVault& vault) -> Result<void> {
        vault.SavedPasswords[std::string(id)] = password;
        return {};
    });
}

Result<void> clearRemotePassword(const DataFolder& folder, std::string_view id) {
    return updateVault(folder, [&](remoteVault& vault) -> Result<void> {
        // Erasing an absent ID does nothing, yet the vault is still saved.
        vault.SavedPasswords.erase(std::string(id));
        return {};
    });
}

Result<std::string> savedPassword(const DataFolder& folder, std::string_view id) {
    return readVault(folder, [&](const remoteVault& vault) {
        auto it = vault.SavedPasswords.find(std::string(id));
        return it == vault.SavedPasswords.end() ? std::string() : it->second;
    });
}

Result<std::optional<unattendedSettings>> unattendedSetting(const DataFolder& folder) {
    return readVault(folder, [](const remoteVault& vault) {
        // Settings that are present but disabled are reported as absent, the same as never
        // configured.
        if (vault.Unattended && vault.Unattended->Enabled) return vault.Unattended;
        return std::optional<unattendedSettings>();
    });
}

}  // namespace quillmora
