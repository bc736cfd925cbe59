#include "server/single_transfer.h"

#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

namespace quillmora {

namespace {

constexpr const char* userAgent = "QuillmoraBeta/0.7.8";

// State shared with the transfer's callbacks.
struct TransferState {
    std::size_t cap = 0;
    const std::stop_token* stop = nullptr;
    const TrustAnchors* anchors = nullptr;
    std::string body;
    bool capReached = false;
    bool headersEnded = false;
};

void initTransferLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Keeps the first `cap` bytes and then stops the transfer: the rest is never read.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<TransferState*>(user);
    std::size_t bytes = size * count;
    std::size_t room = state.cap - state.body.size();
    if (bytes <= room) {
        state.body.append(data, bytes);
        return bytes;
    }
    state.body.append(data, room);
    state.capReached = true;
    return 0;  // any short count makes the library end the transfer
}

// Notes when the header block of a final reply is complete; a new status line (after
// an interim 1xx reply) starts a new block.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& state = *static_cast<TransferState*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) state.headersEnded = false;
    else if (line == "\r\n" || line == "\n") state.headersEnded = true;
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& state = *static_cast<TransferState*>(user);
    return state.stop->stop_requested() ? 1 : 0;  // non-zero aborts the transfer
}

CURLcode onTLSContext(CURL*, void* sslContext, void* user) {
    const auto& state = *static_cast<TransferState*>(user);
    return state.anchors->addTo(sslContext) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// The caller's headers as the library takes them, plus an empty "Expect" so that a
// POST is sent in one round trip.
std::expected<HeaderList, std::string> headerLines(const HTTPRequest& request) {
    HeaderList list;
    auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) return false;
        (void)list.release();  // same list, possibly a new head: owned again just below
        list.reset(grown);
        return true;
    };
    for (const auto& header : request.headers) {
        // "Name;" is the library's spelling of a header with an empty value.
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        if (!append(line)) return std::unexpected("sem memória para os cabeçalhos");
    }
    if (!append("Expect:")) return std::unexpected("sem memória para os cabeçalhos");
    return list;
}

// Applies every setting of the client to a fresh handle; the first refused option wins.
CURLcode configure(CURL* handle, const HTTPRequest& request, curl_slist* headers,
                   std::chrono::milliseconds timeLimit, TransferState& state, char* errorText) {
    CURLcode result = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK) result = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_ERRORBUFFER, errorText);
    set(CURLOPT_NOSIGNAL, 1L);
    // https only, no redirect followed by the library, HTTP/1.1.
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // TLS 1.2 or later, peer and host verified; the extra anchors join the system
    // roots in the context callback, and no store is cached between transfers.
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    set(CURLOPT_SSL_CTX_FUNCTION, &onTLSContext);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&state));
    // Direct connections only, never shared with another request.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    // What remains of the exchange bounds this request as a whole.
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimit.count()));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeLimit.count()));
    set(CURLOPT_USERAGENT, userAgent);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_WRITEFUNCTION, &onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&state));
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&state));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&state));
    if (request.method == "POST") {
        static const std::string noBody;
        const std::string& body = request.body ? *request.body : noBody;
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    return result;
}

std::string describe(CURLcode code, const char* errorText) {
    std::string text = curl_easy_strerror(code);
    if (errorText[0] != '\0') {
        text += ": ";
        text += errorText;
    }
    return text;
}

}  // namespace

std::expected<TransferOutcome, std::string> runSingleTransfer(const HTTPRequest& request,
                                                             std::chrono::milliseconds timeLimit,
                                                             std::size_t bodyCap,
                                                             const std::stop_token& stop,
                                                             const TrustAnchors& anchors) {
    initTransferLibraryOnce();
    std::unique_ptr<CURL, EasyFree> handle(curl_easy_init());
    if (!handle) return std::unexpected("biblioteca de transferência indisponível");
    auto headers = headerLines(request);
    if (!headers) return std::unexpected(headers.error());

    TransferState state;
    state.cap = bodyCap;
    state.stop = &stop;
    state.anchors = &anchors;
    char errorText[CURL_ERROR_SIZE] = {};
    if (CURLcode refused = configure(handle.get(), request, headers->get(), timeLimit, state, errorText);
        refused != CURLE_OK)
        return std::unexpected(describe(refused, errorText));

    CURLcode code = curl_easy_perform(handle.get());

    TransferOutcome outcome;
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    outcome.status = static_cast<int>(status);
    outcome.headersReceived = state.headersEnded && status >= 200;
    char* location = nullptr;
    if (curl_easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
        outcome.redirectURL = location;
    outcome.body = std::move(state.body);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && state.capReached))
        outcome.failure = describe(code, errorText);
    return outcome;
}

}  // namespace quillmora
