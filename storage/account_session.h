#pragma once
// The account session kept across restarts in "account.dpapi": the account's access
// token and identity.

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "common/json_codec.h"
#include "common/result.h"
#include "storage/data_folder.h"

namespace quillmora {

struct accountSession {
    int Version = 0;
    std::string Token;        // 40 to 256 bytes in a stored session
    std::string AccountUUID;  // 36 bytes
    std::string Name;         // may be empty
    std::string Email;        // never empty
    bool Verified = false;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("version", &accountSession::Version),
                          json::field("token", &accountSession::Token),
                          json::field("account_uuid", &accountSession::AccountUUID),
                          json::field("name", &accountSession::Name),
                          json::field("email", &accountSession::Email),
                          json::field("verified", &accountSession::Verified)};
    }
    friend bool operator==(const accountSession&, const accountSession&) = default;
};

// The full path of "account.dpapi"; "LOCALAPPDATA não encontrado" without a base.
Result<std::filesystem::path> accountFile(const DataFolder& folder);

// The stored session; nullopt when there is no file.
Result<std::optional<accountSession>> loadAccount(const DataFolder& folder);

Result<void> saveAccount(const DataFolder& folder, const accountSession& session);

// Removes the file; a file that does not exist counts as removed.
Result<void> deleteAccount(const DataFolder& folder);

}  // namespace quillmora
