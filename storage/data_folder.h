#pragma once
// Where the program's files live: <base>/Marrowbeckton/QuillmoraBeta, with <base>
// the local application-data folder, and the protection scope that seals them.
// A small value passed to every storage function, so tests can point it anywhere
// and several simulated computers can live in one process.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/protect.h"

namespace quillmora {

class DataFolder {
public:
    // No base: nothing can be stored or loaded.
    DataFolder() = default;

    // The base given by the environment (platform/paths.h).
    static DataFolder fromEnvironment();

    // An explicit base standing for LOCALAPPDATA; an empty path means no base.
    static DataFolder at(std::filesystem::path base);

    // The same folder with the master key kept elsewhere, or the data bound to
    // another user or machine: what another user or computer would see.
    DataFolder withKeyFolder(std::filesystem::path keyFolder) const;
    DataFolder withBinding(platform::ProtectionBinding binding) const;

    bool hasBase() const { return base_.has_value(); }

    // <base>/Marrowbeckton/QuillmoraBeta, and a file in it.
    std::optional<std::filesystem::path> programFolder() const;
    std::optional<std::filesystem::path> file(std::string_view name) const;

    // The master key's folder (<base>/Marrowbeckton/Protect unless replaced) and the
    // binding; nullopt without a base or a replaced key folder.
    std::optional<platform::ProtectionScope> protection() const;

private:
    std::optional<std::filesystem::path> base_;
    std::optional<std::filesystem::path> keyFolder_;
    std::optional<platform::ProtectionBinding> binding_;
};

}  // namespace quillmora
