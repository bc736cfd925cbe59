#pragma once
// File primitives for replacing a file atomically: an exclusive temporary file in the
// target's folder, written, flushed and closed, then renamed over the target.
// Every failure carries a complete message naming the path and the system's reason.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace quillmora::platform {

// A file open for writing. Destroying it closes the descriptor (ignoring the result)
// if close() was not called; it never removes the file.
class WritableFile {
public:
    WritableFile(WritableFile&& other) noexcept;
    WritableFile& operator=(WritableFile&& other) noexcept;
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;
    ~WritableFile();

    const std::filesystem::path& path() const { return path_; }

    Result<void> writeAll(ByteView data);
    Result<void> sync();   // flushes the contents to the disk
    Result<void> close();  // the close's own error, once; later calls do nothing

private:
    friend Result<WritableFile> createExclusive(const std::filesystem::path&, std::string_view);
    WritableFile(int descriptor, std::filesystem::path path);

    int descriptor_ = -1;
    std::filesystem::path path_;
};

// Creates the folder and any missing parents; folders created here get mode 0700,
// existing ones keep theirs.
Result<void> createFolders(const std::filesystem::path& folder);

// Creates a new file (mode 0600) in `folder`, never opening one that exists. Its name
// is `pattern` with the "*" replaced by a random decimal number; a name already taken
// is retried with another number a bounded number of times.
Result<WritableFile> createExclusive(const std::filesystem::path& folder, std::string_view pattern);

// Renames `from` onto `to`, replacing `to` if it exists.
Result<void> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's entries (a rename in it) to the disk.
Result<void> syncFolder(const std::filesystem::path& folder);

// Removes a file; a file that does not exist counts as removed.
Result<void> removeFile(const std::filesystem::path& file);

// The whole contents of a file; nullopt when the file does not exist.
Result<std::optional<Bytes>> readFile(const std::filesystem::path& file);

}  // namespace quillmora::platform
