/*
 * Runs one JSON exchange with a fresh client and turns its outcome into an ExchangeResult. It
 * checks transport, read and decode failures in that order.
 */
#include "server/json_exchange.h"

namespace quillmora {

ExchangeResult exchangeJSON(const Settings& settings, const Deadline& deadline, const HTTPRequest& request,
                            std::size_t bodyCap, const ExchangeTexts& texts, const ReplyDecoder& decode) {
    auto reply = makeHTTPClient(settings).send(request, deadline, bodyCap);
    if (!reply) return {0, Error(texts.transportFailure)};
    // This returns before decoding, so a body that broke off never reaches the record.
    if (reply->readError) return {reply->status, reply->readError};
    if (decode && !reply->body.empty() && decode(reply->body)) return {reply->status, Error(texts.invalidReply)};
    return {reply->status, std::nullopt};
}

}  // namespace quillmora
