#pragma once
// Where the operating system keeps per-user application data, and the computer's name.

#include <filesystem>
#include <optional>
#include <string>

namespace quillmora::platform {

// The local application-data base: LOCALAPPDATA when set and non-empty, else
// XDG_DATA_HOME (absolute), else $HOME/.local/share; nullopt when none applies.
std::optional<std::filesystem::path> localAppDataBase();

// The host name of this computer; empty when the system does not tell.
std::string hostName();

}  // namespace quillmora::platform
