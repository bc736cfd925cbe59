#pragma once
// The part shared by every JSON request function of the program (the device and
// account requests, the connection requests and their siblings): send a built request
// with a fresh client, read the reply body up to a cap, decode it into the caller's
// record. Each function passes its own texts for a transport failure and for a reply
// that is not JSON for the record.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/json_codec.h"
#include "common/result.h"
#include "core/settings.h"
#include "server/deadline.h"
#include "server/http_client.h"

namespace quillmora {

// What a request function returns: the HTTP status (0 when no reply was received) and
// the error, absent on success. The status is never interpreted here.
struct ExchangeResult {
    int status = 0;
    std::optional<Error> error;
};

// Every reply carries at least this envelope.
struct replyEnvelope {
    bool OK = false;
    std::string Error;

    static constexpr auto jsonFields() {
        return std::tuple{json::field("ok", &replyEnvelope::OK), json::field("error", &replyEnvelope::Error)};
    }
};

// Decodes a non-empty reply body into the caller's record; an error when it cannot.
using ReplyDecoder = std::function<std::optional<Error>(std::string_view)>;

// A body argument: a pointer to a JSON-encodable value, or nullptr for no body.
template <class T>
concept BodyArgument = std::is_null_pointer_v<T> || std::is_pointer_v<T>;

// A reply argument: a pointer to a record to fill, or nullptr to ignore the reply.
template <class T>
concept ReplyArgument =
    std::is_null_pointer_v<T> || (std::is_pointer_v<T> && !std::is_const_v<std::remove_pointer_t<T>>);

template <BodyArgument BodyPointer>
std::optional<std::string> encodeBody(BodyPointer body) {
    if constexpr (std::is_null_pointer_v<BodyPointer>) {
        return std::nullopt;
    } else {
        if (body == nullptr) return std::nullopt;
        return json::encode(*body);
    }
}

// Fills the record only when the whole reply decodes.
template <ReplyArgument ReplyPointer>
ReplyDecoder decoderFor(ReplyPointer reply) {
    if constexpr (std::is_null_pointer_v<ReplyPointer>) {
        return {};
    } else {
        if (reply == nullptr) return {};
        return [reply](std::string_view text) -> std::optional<Error> {
            auto decoded = json::decode<std::remove_pointer_t<ReplyPointer>>(text);
            if (!decoded) return decoded.error();
            *reply = std::move(*decoded);
            return std::nullopt;
        };
    }
}

struct ExchangeTexts {
    std::string transportFailure;  // the whole message for every transport failure
    std::string invalidReply;       // a non-empty body that does not decode
};

// Sends the request and reads at most `bodyCap` bytes of the reply: a transport
// failure gives status 0 and `texts.transportFailure`; a read failure is returned
// with the status; a non-empty body that `decode` refuses gives `texts.invalidReply`
// with the status; an empty body leaves the record untouched.
ExchangeResult exchangeJSON(const Settings& settings, const Deadline& deadline, const HTTPRequest& request,
                            std::size_t bodyCap, const ExchangeTexts& texts, const ReplyDecoder& decode);

}  // namespace quillmora
