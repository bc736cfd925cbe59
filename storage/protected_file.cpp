/*
 * Seals a record's text with the platform's per-user protection and writes the result to an
 * exclusive temporary file in the target's folder. That file is written, synced and closed, then
 * replaces the target. Loading reads the target, returns nullopt when it is absent, and otherwise
 * unseals it. Each ProtectedFileRule supplies the temporary-name pattern, the error wrappers and
 * whether the folder is synced after the move.
 */
#include "storage/protected_file.h"

#include <utility>

#include "platform/files.h"
#include "platform/protect.h"

namespace quillmora {
namespace {

// failWrapped puts the underlying error where %w stands.
constexpr std::string_view kProtectionUnavailable = "proteção do Windows indisponível: %w";

// Removes a temporary file when the save leaves, however it leaves. After a
// successful move there is nothing left to remove, and a failed removal is ignored.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::filesystem::path path) : path_(std::move(path)) {}
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    // Runs on every return from saveProtected, including after a successful replace, when the
    // temporary name is already gone; the removal result is discarded.
    ~RemoveOnExit() { (void)platform::removeFile(path_); }

private:
    std::filesystem::path path_;
};

Result<void> writeAndClose(platform::WritableFile& file, ByteView data) {
    // The file is closed on every path. A close error that follows a failed write or sync is
    // dropped, so the first error is the one reported.
    if (auto written = file.writeAll(data); !written) {
        (void)file.close();
        return written;
    }
    if (auto synced = file.sync(); !synced) {
        (void)file.close();
        return synced;
    }
    // On success the close result is the answer, so a failed close still fails the save and the
    // target is never replaced.
    return file.close();
}

Result<void> moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to,
                           const ProtectedFileRule& rule) {
    auto moved = platform::replaceFile(from, to);
    // With writeThrough, the parent folder is synced after the rename so the new directory entry
    // reaches the disk; a sync failure is treated as a move failure.
    if (moved && rule.writeThrough) moved = platform::syncFolder(to.parent_path());
    if (!moved && !rule.moveFailure.empty()) return failWrapped(rule.moveFailure, moved.error());
    return moved;
}

}  // namespace

Result<Bytes> dpapi(const DataFolder& folder, ByteView data, bool protect) {
    // Empty input is refused before the platform is asked, and so is an empty result below.
    if (data.empty()) return fail("dados criptograficos vazios");
    auto scope = folder.protection();
    if (!scope) return failWrapped(kProtectionUnavailable, Error("LOCALAPPDATA não encontrado"));
    auto output = protect ? platform::protectData(*scope, data) : platform::unprotectData(*scope, data);
    if (!output) return failWrapped(kProtectionUnavailable, output.error());
    if (output->empty()) return fail("resposta DPAPI vazia");
    return output;
}

Result<void> saveProtected(const DataFolder& folder, const std::filesystem::path& target,
                           std::string_view json, const ProtectedFileRule& rule) {
    auto parent = target.parent_path();
    // The temporary file is created in the target's own folder, so that folder must exist first.
    if (auto made = platform::createFolders(parent); !made) return made;
    // Sealing happens before any file is created, so a protection failure leaves nothing behind.
    auto sealed = dpapi(folder, asBytes(json), true);
    if (!sealed) return std::unexpected(sealed.error());
    auto temporary = platform::createExclusive(parent, rule.temporaryPattern);
    if (!temporary) return std::unexpected(temporary.error());
    RemoveOnExit cleanup(temporary->path());
    if (auto written = writeAndClose(*temporary, *sealed); !written) return written;
    return moveIntoPlace(temporary->path(), target, rule);
}

Result<std::optional<std::string>> loadProtected(const DataFolder& folder, const std::filesystem::path& target,
                                                 const ProtectedFileRule& rule) {
    auto contents = platform::readFile(target);
    if (!contents) return std::unexpected(contents.error());
    // A missing file yields nullopt without touching the protection layer.
    if (!*contents) return std::optional<std::string>();
    auto plain = dpapi(folder, **contents, false);
    if (!plain) return failWrapped(rule.openFailure, plain.error());
    return std::optional<std::string>(asText(*plain));
}

}  // namespace quillmora
