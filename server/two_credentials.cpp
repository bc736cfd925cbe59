/*
 * Checks that both the presence token and the account token exist, and builds the request headers
 * that carry them.
 */
#include "server/two_credentials.h"

namespace quillmora {

bool hasBothCredentials(const deviceState* identity, const accountSession* session) {
    // A null pointer and an empty token both count as missing; each pointer is tested before use.
    return identity && !identity->PresenceToken.empty() && session && !session->Token.empty();
}

std::vector<HTTPHeader> twoCredentialHeaders(const deviceState& identity, const accountSession& session,
                                             CredentialHeaderOptions options) {
    // Neither token is checked here, hence the hasBothCredentials precondition.
    std::vector<HTTPHeader> headers{{"Authorization", "Bearer " + identity.PresenceToken},
                                    {"X-Quillmora-Account", session.Token}};
    if (options.accept) headers.push_back({"Accept", "application/json"});
    if (options.hasBody) headers.push_back({"Content-Type", "application/json"});
    return headers;
}

}  // namespace quillmora
