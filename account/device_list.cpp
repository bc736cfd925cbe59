/*
 * Fetches the account's linked computers with the session token and turns them into one line. The
 * line gives the count of all devices and the first five as "ID (name)" joined by commas, and it
 * is cut with "..." when it passes 235 bytes. An empty list gives a fixed sentence instead.
 */
#include <algorithm>
#include <chrono>

#include "account/account_operations.h"
#include "common/format_text.h"
#include "common/utf8.h"
#include "server/endpoints.h"
#include "server/request_json.h"
#include "server/safe_error.h"

namespace quillmora {
namespace {

constexpr std::size_t shownDevices = 5;
constexpr std::size_t maxListBytes = 235;
// 232 bytes plus the three dots make 235, so a cut text never passes maxListBytes. The prefix may
// be shorter when it backs off to a character boundary.
constexpr std::size_t cutListBytes = 232;  // followed by "..."

}  // namespace

std::string deviceListText(const std::vector<accountDevice>& devices) {
    if (devices.empty()) return "Nenhum computador vinculado à sua conta.";
    std::string joined;
    // With seven devices only the first five are joined, while the count still reads 7.
    for (std::size_t i = 0; i < std::min(devices.size(), shownDevices); ++i) {
        if (i > 0) joined += ", ";
        joined += devices[i].QuillmoraID + " (" + devices[i].DeviceName + ")";
    }
    std::string text = formatText("%d computador(es): %s", {std::to_string(devices.size()), joined});
    if (text.size() <= maxListBytes) return text;
    // The cut backs off to a character boundary, so a name is never left half encoded.
    return std::string(utf8::prefixWithin(text, cutListBytes)) + "...";
}

Result<std::string> listAccountDevices(const Settings& settings, const accountSession* session) {
    using namespace std::chrono_literals;
    if (!session) return fail("faça login primeiro");
    devicesResponse reply;
    auto sent =
        requestJSON(settings, Deadline::in(14s), "GET", endpoints::accountDevices, session->Token, nullptr, &reply);
    if (sent.error) return fail(*sent.error);
    // Only 401 has its own message here; a 403 falls through to the generic refusal with its
    // status.
    if (sent.status == 401) return fail("sessão expirada; faça login novamente");
    if (sent.status != 200 || !reply.OK)
        return fail(
            formatText("lista de dispositivos indisponível (HTTP %d; %s)", sent.status, safeError(reply.Error)));
    return deviceListText(reply.Devices);
}

}  // namespace quillmora
