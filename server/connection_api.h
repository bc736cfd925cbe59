#pragma once
// Connection requests and sessions on the coordination server: ask for a session with
// another computer, list and answer requests addressed to this one, follow a request's
// status and a session's state, end a session. Every exchange carries both credentials.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/settings.h"
#include "server/connection_records.h"
#include "server/deadline.h"
#include "server/json_exchange.h"
#include "storage/account_session.h"
#include "storage/device_identity.h"

namespace quillmora {

// Reply bodies of the connection exchanges beyond this are neither read nor decoded.
inline constexpr std::size_t connectionReplyCap = 16'384;
inline constexpr std::size_t sessionStateReplyCap = 4'096;

// The non-template core of connectionJSON; `body` is the encoded JSON, if any.
ExchangeResult connectionEncodedJSON(const Settings& settings, const Deadline& deadline, std::string_view method,
                                     std::string_view endpoint, const deviceState* identity,
                                     const accountSession* session, std::optional<std::string> body,
                                     const ReplyDecoder& decode);

// A request relative to "connections/". Refuses a missing credential, an endpoint with
// "#", ".." or a leading "/", and any query but "status.php?request_uuid=<uuid>".
template <BodyArgument BodyPointer = std::nullptr_t, ReplyArgument ReplyPointer = std::nullptr_t>
ExchangeResult connectionJSON(const Settings& settings, const Deadline& deadline, std::string_view method,
                              std::string_view endpoint, const deviceState* identity, const accountSession* session,
                              BodyPointer body = nullptr, ReplyPointer reply = nullptr) {
    return connectionEncodedJSON(settings, deadline, method, endpoint, identity, session, encodeBody(body),
                                 decoderFor(reply));
}

// The message for a refused connection exchange: a known code decides, else the status.
Error connectionError(int status, std::string_view code);

// Asks for a session with `targetID`; the request UUID.
Result<std::string> requestRemote(const Settings& settings, const deviceState* identity,
                                  const accountSession* session, std::string_view targetID);

// The first well-formed pending request addressed to this computer, or none.
Result<std::optional<incomingItem>> incomingRemote(const Settings& settings, const deviceState* identity,
                                                   const accountSession* session);

// Accepts or refuses a request; the new session UUID when accepting, empty otherwise.
Result<std::string> respondRemote(const Settings& settings, const deviceState* identity,
                                  const accountSession* session, std::string_view requestUUID, bool accept);

struct RequestStatus {
    std::string status;       // "pending", "accepted", "rejected", "cancelled" or "expired"
    std::string sessionUUID;  // checked only for "accepted"
};
Result<RequestStatus> remoteStatus(const Settings& settings, const deviceState* identity,
                                   const accountSession* session, std::string_view requestUUID);

Result<void> endRemote(const Settings& settings, const deviceState* identity, const accountSession* session,
                       std::string_view sessionUUID);

// The server's state of a session: "negotiating", "active", "ended" or "failed".
Result<std::string> remoteSessionState(const Settings& settings, const deviceState* identity,
                                       const accountSession* session, std::string_view sessionUUID);

}  // namespace quillmora
