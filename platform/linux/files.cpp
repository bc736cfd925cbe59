/*
 * Implements the file primitives with POSIX calls. A replacement runs createExclusive, then
 * writeAll, sync and close on the WritableFile, then replaceFile and syncFolder. WritableFile owns
 * its descriptor and hands it over on move, leaving -1 behind so that only one object closes it.
 * systemFailure builds each error from the failing call's errno.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "common/crypto.h"

namespace quillmora::platform {
namespace {

// The number of random names createExclusive tries before it reports that no free name was found.
constexpr int kTemporaryAttempts = 64;

// "<what> <path>: <system reason>", the form of every message in this file.
std::unexpected<Error> systemFailure(std::string_view what, const std::filesystem::path& path,
                                     int error) {
    return fail(std::string(what) + " " + path.string() + ": " +
                std::generic_category().message(error));
}

// Four random bytes are read big-endian into 32 bits, giving 0 to 4294967295; bytes 00 00 01 02
// give "258".
Result<std::string> randomDecimal() {
    auto bytes = crypto::randomBytes(4);
    if (!bytes) return std::unexpected(bytes.error());
    std::uint32_t n = 0;
    for (auto b : *bytes) n = (n << 8) | b;
    return std::to_string(n);
}

// An existing entry counts only when it is a folder. An existing file is reported as ENOTDIR
// rather than EEXIST. The process umask may narrow the 0700 mode.
Result<void> createOneFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return systemFailure("não foi possível criar a pasta", folder, error == EEXIST ? ENOTDIR : error);
}

}  // namespace

WritableFile::WritableFile(int descriptor, std::filesystem::path path)
    : descriptor_(descriptor), path_(std::move(path)) {}

WritableFile::WritableFile(WritableFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

// Closes the descriptor it held before taking the other's; skipping self-assignment keeps it from
// closing the descriptor it keeps.
WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

WritableFile::~WritableFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// write may take only part of the data, so the remaining slice is written again until nothing is
// left; EINTR retries the same slice.
Result<void> WritableFile::writeAll(ByteView data) {
    while (!data.empty()) {
        ssize_t written = ::write(descriptor_, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return systemFailure("não foi possível gravar o arquivo", path_, errno);
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> WritableFile::sync() {
    if (::fsync(descriptor_) != 0)
        return systemFailure("não foi possível descarregar no disco o arquivo", path_, errno);
    return {};
}

// EINTR is treated as success, because the descriptor is already released.
Result<void> WritableFile::close() {
    if (descriptor_ < 0) return {};
    // The descriptor is gone after close even when it reports an error; never retry.
    int result = ::close(std::exchange(descriptor_, -1));
    if (result != 0 && errno != EINTR)
        return systemFailure("não foi possível fechar o arquivo", path_, errno);
    return {};
}

// Builds the path one component at a time, so each parent is made before its child and the root is
// skipped; "/a/b" tries "/a" and then "/a/b".
Result<void> createFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (partial == partial.root_path()) continue;
        if (auto made = createOneFolder(partial); !made) return made;
    }
    return {};
}

// Only EEXIST leads to another attempt; any other error stops at once. The caller owns the
// returned file and must rename or remove it.
Result<WritableFile> createExclusive(const std::filesystem::path& folder, std::string_view pattern) {
    auto star = pattern.find('*');
    if (star == std::string_view::npos)
        return fail("padrão de arquivo temporário sem \"*\": " + std::string(pattern));
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        auto number = randomDecimal();
        if (!number) return std::unexpected(number.error());
        std::string name(pattern);
        // Only the first "*" is replaced; "master-*.tmp" with 258 gives "master-258.tmp".
        name.replace(star, 1, *number);
        auto path = folder / name;
        int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0) return WritableFile(descriptor, path);
        if (errno != EEXIST) return systemFailure("não foi possível criar o arquivo temporário", path, errno);
    }
    return systemFailure("não foi possível criar um arquivo temporário livre na pasta", folder, EEXIST);
}

// Within one file system, rename swaps the target in a single step, so readers see either the old
// file or the new one.
Result<void> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return systemFailure("não foi possível mover " + from.string() + " para", to, errno);
    return {};
}

Result<void> syncFolder(const std::filesystem::path& folder) {
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return systemFailure("não foi possível abrir a pasta", folder, errno);
    int result = ::fsync(descriptor);
    // errno is saved before close so that the close cannot overwrite the reason fsync failed.
    int error = errno;
    ::close(descriptor);
    if (result != 0) return systemFailure("não foi possível descarregar no disco a pasta", folder, error);
    return {};
}

Result<void> removeFile(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return systemFailure("não foi possível apagar o arquivo", file, errno);
    return {};
}

// Reads 16 KiB chunks until end of file, so the size need not be known in advance. A missing file
// is nullopt, not an error, and an empty file gives an empty value.
Result<std::optional<Bytes>> readFile(const std::filesystem::path& file) {
    int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) return std::optional<Bytes>();
        return systemFailure("não foi possível ler o arquivo", file, errno);
    }
    Bytes contents;
    std::uint8_t chunk[16384];
    for (;;) {
        ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(descriptor);
            return systemFailure("não foi possível ler o arquivo", file, error);
        }
        contents.insert(contents.end(), chunk, chunk + got);
    }
    ::close(descriptor);
    return std::optional<Bytes>(std::move(contents));
}

}  // namespace quillmora::platform
