/*
 * Finds the per-user data folder from the environment and reads the host name.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

namespace quillmora::platform {
namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace

// LOCALAPPDATA comes first, then an absolute XDG_DATA_HOME, then HOME/.local/share; nullopt when
// none is set.
std::optional<std::filesystem::path> localAppDataBase() {
    if (auto local = environment("LOCALAPPDATA"); !local.empty()) return std::filesystem::path(local);
    // A relative XDG_DATA_HOME is invalid by that convention and is ignored.
    if (auto xdg = environment("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/')
        return std::filesystem::path(xdg);
    if (auto home = environment("HOME"); !home.empty())
        return std::filesystem::path(home) / ".local" / "share";
    return std::nullopt;
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less keeps the zeroed last byte as the terminator even if gethostname
    // truncates.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace quillmora::platform
