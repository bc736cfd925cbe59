#pragma once
// The remote vault, "recent-vault.dpapi": the history of approved connections, the
// fingerprints pinned to other computers' IDs, the access passwords saved for target
// IDs and this computer's password-access settings. Every operation reads the whole
// file and, when it changes something, rewrites it whole; nothing is kept in memory
// between operations.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/json_codec.h"
#include "common/result.h"
#include "storage/data_folder.h"

namespace quillmora {

struct recentConnection {
    std::string ID;           // nine digits
    std::string Name;         // device name; may be empty
    std::string LastConnect;  // local RFC 3339 time of the latest approval
    std::int64_t Successful = 0;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("id", &recentConnection::ID),
                          json::omitEmpty("name", &recentConnection::Name),
                          json::field("last_connect", &recentConnection::LastConnect),
                          json::field("successful", &recentConnection::Successful)};
    }
    friend bool operator==(const recentConnection&, const recentConnection&) = default;
};

struct unattendedSettings {
    bool Enabled = false;
    std::string Salt;      // 32 lowercase hex characters
    std::string Verifier;  // 64 lowercase hex characters
    std::int64_t Iterations = 0;
    bool AllowControl = false;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("enabled", &unattendedSettings::Enabled),
                          json::field("salt", &unattendedSettings::Salt),
                          json::field("verifier", &unattendedSettings::Verifier),
                          json::field("iterations", &unattendedSettings::Iterations),
                          json::field("allow_control", &unattendedSettings::AllowControl)};
    }
    friend bool operator==(const unattendedSettings&, const unattendedSettings&) = default;
};

struct remoteVault {
    std::int64_t Version = 1;
    // nullopt: never filled, written as null. Most recent first, at most 40 entries.
    std::optional<std::vector<recentConnection>> History;
    std::map<std::string, std::string> Pins;            // ID -> 64-character fingerprint
    std::map<std::string, std::string> SavedPasswords;  // target ID -> password as typed
    std::optional<unattendedSettings> Unattended;       // present while password access is configured

    static constexpr auto jsonFields() {
        return std::tuple{json::field("version", &remoteVault::Version),
                          json::field("history", &remoteVault::History),
                          json::field("pins", &remoteVault::Pins),
                          json::field("saved_passwords", &remoteVault::SavedPasswords),
                          json::omitEmpty("unattended", &remoteVault::Unattended)};
    }
    friend bool operator==(const remoteVault&, const remoteVault&) = default;
};

inline constexpr std::size_t kHistoryLimit = 40;

// Held by every operation below from before it loads the file until after it has
// saved it. Nothing else is locked while it is held.
extern std::mutex vaultMu;

// The full path of "recent-vault.dpapi"; "LOCALAPPDATA indisponível" without a base.
Result<std::filesystem::path> vaultPath(const DataFolder& folder);

// The stored vault, or the defaults when there is no file. Call with vaultMu held.
Result<remoteVault> loadVault(const DataFolder& folder);

// Replaces the file atomically. Call with vaultMu held.
Result<void> saveVault(const DataFolder& folder, const remoteVault& vault);

// The vault's JSON text and its reading, apart from the file: the text is the defaults
// overlaid with the members present; "Histórico protegido está inválido" when it is not
// a vault of version 1.
std::string encodeVault(const remoteVault& vault);
Result<remoteVault> decodeVault(std::string_view json);

// The history rule: refresh the first entry with `id` (time, count, and the name when
// `name` is not empty) or add one, order by time text (greatest first, ties in their
// previous order) and keep the first 40.
void addToHistory(remoteVault& vault, std::string_view id, std::string_view name, std::string_view timeText);

// The local time text of an approval; replaceable so tests can choose the times.
using TimeSource = std::function<std::string()>;

// Records an approved connection with the other computer's ID and device name (may be
// empty). "ID inválido" for an ID that is not nine digits. `now` is called with vaultMu
// held and must not use the vault.
Result<void> rememberConnection(const DataFolder& folder, std::string_view id, std::string_view name);
Result<void> rememberConnection(const DataFolder& folder, std::string_view id, std::string_view name,
                                const TimeSource& now);

// A copy of the history, most recent first.
Result<std::vector<recentConnection>> recentConnections(const DataFolder& folder);

// Whether `fingerprint` is the one pinned for `id`: false without a pin, an error
// ("ALERTA: …") when another one is pinned.
Result<bool> trustedPeer(const DataFolder& folder, std::string_view id, std::string_view fingerprint);

// Pins `fingerprint` to `id` on first use; refuses to replace a different pin.
Result<void> pinPeer(const DataFolder& folder, std::string_view id, std::string_view fingerprint);

// Saves the access password for a target ID (16 to 128 bytes), replacing an earlier one.
Result<void> saveRemotePassword(const DataFolder& folder, std::string_view id, std::string_view password);

// Removes the password saved for `id`; none saved is not an error. Rewrites the file.
Result<void> clearRemotePassword(const DataFolder& folder, std::string_view id);

// The password saved for `id`; empty when there is none.
Result<std::string> savedPassword(const DataFolder& folder, std::string_view id);

// A copy of the password-access settings while they are present and enabled.
Result<std::optional<unattendedSettings>> unattendedSetting(const DataFolder& folder);

}  // namespace quillmora
