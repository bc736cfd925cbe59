#pragma once
// One request and its reply over a fresh connection, with every transport setting of
// the client applied and no redirect followed: the redirect loop and the sorting of
// failures live in the client.

#include <chrono>
#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>

#include "server/http_client.h"
#include "server/trust_anchors.h"

namespace quillmora {

struct TransferOutcome {
    bool headersReceived = false;  // the final status line and every header arrived
    int status = 0;
    std::string redirectURL;  // absolute target of a Location header, if any
    std::string body;         // at most the cap
    std::string failure;      // why the transfer ended early; empty when it completed or hit the cap
};

// Fails only when the transfer cannot be set up; everything that happens on the wire
// is described by the outcome.
std::expected<TransferOutcome, std::string> runSingleTransfer(const HTTPRequest& request,
                                                             std::chrono::milliseconds timeLimit,
                                                             std::size_t bodyCap,
                                                             const std::stop_token& stop,
                                                             const TrustAnchors& anchors);

}  // namespace quillmora
