/*
 * Holds an optional base folder, an optional replaced key folder and an optional binding. The
 * builders return modified copies and leave the original untouched, so one folder can yield
 * several views. Paths are derived on each call, and a missing base propagates as nullopt to every
 * path.
 */
#include "storage/data_folder.h"

#include <utility>

#include "platform/paths.h"

namespace quillmora {
namespace {

constexpr std::string_view kMakerFolder = "Marrowbeckton";
constexpr std::string_view kProgramFolder = "QuillmoraBeta";
constexpr std::string_view kKeyFolder = "Protect";

}  // namespace

DataFolder DataFolder::fromEnvironment() {
    auto base = platform::localAppDataBase();
    // A base the environment cannot supply becomes an empty path, which at turns into no base.
    return at(base ? std::move(*base) : std::filesystem::path());
}

DataFolder DataFolder::at(std::filesystem::path base) {
    DataFolder folder;
    // An empty path leaves base_ unset, so hasBase is false and file gives nullopt.
    if (!base.empty()) folder.base_ = std::move(base);
    return folder;
}

DataFolder DataFolder::withKeyFolder(std::filesystem::path keyFolder) const {
    DataFolder copy = *this;
    copy.keyFolder_ = std::move(keyFolder);
    return copy;
}

DataFolder DataFolder::withBinding(platform::ProtectionBinding binding) const {
    DataFolder copy = *this;
    copy.binding_ = std::move(binding);
    return copy;
}

std::optional<std::filesystem::path> DataFolder::programFolder() const {
    if (!base_) return std::nullopt;
    return *base_ / kMakerFolder / kProgramFolder;
}

std::optional<std::filesystem::path> DataFolder::file(std::string_view name) const {
    auto folder = programFolder();
    if (!folder) return std::nullopt;
    return *folder / name;
}

std::optional<platform::ProtectionScope> DataFolder::protection() const {
    // A replaced key folder wins even without a base, so protection can exist while file gives
    // nullopt.
    if (keyFolder_) return platform::ProtectionScope{*keyFolder_, binding_};
    if (!base_) return std::nullopt;
    // For example base "/b" gives "/b/Marrowbeckton/Protect", a sibling of the program folder.
    return platform::ProtectionScope{*base_ / kMakerFolder / kKeyFolder, binding_};
}

}  // namespace quillmora
