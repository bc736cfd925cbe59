/*
 * Parses a URL with the transfer library's URL parser and copies out its scheme and host. The
 * parser handle and each returned string are released by their deleters on every path, success or
 * failure.
 */
#include "server/url_parts.h"

#include <memory>

#include <curl/curl.h>

namespace quillmora {

namespace {

struct URLFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextFree {
    void operator()(char* p) const { curl_free(p); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    // A failed lookup yields nullopt; otherwise the library string is freed after being copied.
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::unique_ptr<char, TextFree> owned(raw);
    return std::string(raw);
}

}  // namespace

std::optional<URLParts> splitURL(std::string_view url) {
    std::unique_ptr<CURLU, URLFree> handle(curl_url());
    if (!handle) return std::nullopt;
    std::string text(url);  // the parser needs a terminated string
    // The flag accepts schemes the library cannot fetch, so parsing does not depend on its
    // protocols.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    // A URL whose host is missing or empty gives nullopt.
    if (!scheme || !host || host->empty()) return std::nullopt;
    return URLParts{std::move(*scheme), std::move(*host)};
}

}  // namespace quillmora
