#pragma once
// Every request about a connection or a session carries both credentials: the device's
// presence token as the bearer, and the account token, bare, in "X-Quillmora-Account".

#include <vector>

#include "server/http_client.h"
#include "storage/account_session.h"
#include "storage/device_identity.h"

namespace quillmora {

struct CredentialHeaderOptions {
    bool accept = true;    // "Accept: application/json"
    bool hasBody = false;  // adds "Content-Type: application/json"
};

// True when both credentials exist: a registered identity and a session with a token.
bool hasBothCredentials(const deviceState* identity, const accountSession* session);

// The headers of the scheme; call only when hasBothCredentials holds.
std::vector<HTTPHeader> twoCredentialHeaders(const deviceState& identity, const accountSession& session,
                                             CredentialHeaderOptions options);

}  // namespace quillmora
