#pragma once
// The account exchanges with the coordination server: login, validation of a stored
// session, linking this computer, the device list and logout. Each returns a new
// record or a text, never changing the ones it was given.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_replies.h"
#include "common/result.h"
#include "core/settings.h"
#include "storage/account_session.h"
#include "storage/data_folder.h"
#include "storage/device_identity.h"

namespace quillmora {

// Logs in and saves the new session. When the session cannot be saved its token is
// revoked at once and no session is returned.
Result<accountSession> loginAccount(const Settings& settings, const DataFolder& folder, std::string_view email,
                                    std::string_view password);

// Confirms the stored session with the server and saves the refreshed copy.
Result<accountSession> accountMe(const Settings& settings, const DataFolder& folder,
                                 const accountSession& session);

// Links the registered identity to the account; returns the text to show.
Result<std::string> linkAccountDevice(const Settings& settings, const accountSession* session,
                                      const deviceState* identity);

// The account's computers as one text for an information window.
Result<std::string> listAccountDevices(const Settings& settings, const accountSession* session);

// Revokes the session on the server and deletes the stored copy; without a session
// only the stored copy is deleted.
Result<void> logoutAccount(const Settings& settings, const DataFolder& folder, const accountSession* session);

// The e-mail as sent: white space trimmed at both ends, lower case; nullopt when it
// is not plausible (5 to 190 bytes with an "@").
std::optional<std::string> normalizedEmail(std::string_view typed);

// "%d computador(es): %s" with the first five devices, cut to 235 bytes.
std::string deviceListText(const std::vector<accountDevice>& devices);

}  // namespace quillmora
