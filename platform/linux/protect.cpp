/*
 * Seals data to one user on one computer. A random 32-byte master key, kept owner-only in a key
 * folder, is expanded by HKDF with the user ID and machine ID into a data key for AES-256-GCM.
 * protectData creates the folder and the master key when they are missing, while unprotectData
 * only reads them. A sealed blob is the magic prefix, a 12-byte nonce, the ciphertext and a
 * 16-byte tag. The prefix is also authenticated as additional data.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/crypto.h"
#include "platform/files.h"

namespace quillmora::platform {
namespace {

// Starts every sealed blob; it is also fed to GCM as authenticated data, so a changed prefix fails
// the tag check.
constexpr std::array<std::uint8_t, 4> kMagic{'Q', 'M', 'P', '1'};
// Byte sizes of the GCM nonce, the GCM tag and the AES-256 key.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
constexpr std::string_view kKeyFileName = "master.key";
constexpr std::string_view kKeyTemporaryPattern = "master-*.tmp";
// Changing this label changes every derived key, so data sealed before it could no longer be
// opened.
constexpr std::string_view kDerivationLabel = "quillmora protect v1";

constexpr char kMissingKey[] = "chave de proteção do usuário não encontrada";
constexpr char kUnknownFormat[] = "dados protegidos em formato desconhecido";
constexpr char kRefused[] = "dados protegidos por outro usuário, em outro computador ou danificados";
constexpr char kCryptoUnavailable[] = "criptografia indisponível";

// A key that is wiped from memory when it goes away.
struct SecretKey {
    std::array<std::uint8_t, kKeySize> bytes{};
    SecretKey() = default;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    // The moved-from object is wiped, so it holds no copy of the key.
    SecretKey(SecretKey&& other) noexcept : bytes(other.bytes) { OPENSSL_cleanse(other.bytes.data(), kKeySize); }
    ~SecretKey() { OPENSSL_cleanse(bytes.data(), kKeySize); }
};

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct KdfDeleter {
    void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
    void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Owner-only: owned by this process's user and neither readable nor writable by
// group or others. A key that others can reach no longer binds data to the user.
Result<void> checkOwnerOnly(const struct stat& info, std::string_view what, const std::filesystem::path& path) {
    // Ownership is compared with the effective user ID, the one the process uses for file access.
    if (info.st_uid != ::geteuid())
        return fail(std::string(what) + " " + path.string() + " pertence a outro usuário");
    // 077 covers the group and other permission bits: mode 0640 fails and 0600 passes.
    if ((info.st_mode & 077) != 0)
        return fail(std::string(what) + " " + path.string() + " está acessível a outros usuários");
    return {};
}

// False when the folder does not exist.
Result<bool> checkKeyFolder(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link in place of the folder is refused as not a
    // folder.
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT) return false;
        return fail("não foi possível examinar a pasta da chave de proteção " + folder.string() + ": " +
                    std::generic_category().message(errno));
    }
    if (!S_ISDIR(info.st_mode))
        return fail("a pasta da chave de proteção " + folder.string() + " não é uma pasta");
    if (auto owned = checkOwnerOnly(info, "a pasta da chave de proteção", folder); !owned)
        return std::unexpected(owned.error());
    return true;
}

// The open descriptor is examined, so the file checked is the file then read; it must be a regular
// file of exactly 32 bytes.
Result<void> checkKeyFile(int descriptor, const std::filesystem::path& file) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return fail("não foi possível examinar a chave de proteção " + file.string() + ": " +
                    std::generic_category().message(errno));
    if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(kKeySize))
        return fail("a chave de proteção " + file.string() + " está danificada");
    return checkOwnerOnly(info, "a chave de proteção", file);
}

Result<SecretKey> readKeyFrom(int descriptor, const std::filesystem::path& file) {
    if (auto checked = checkKeyFile(descriptor, file); !checked) return std::unexpected(checked.error());
    SecretKey key;
    std::size_t have = 0;
    // read may return fewer bytes than asked, so it loops; end of file before 32 bytes counts as
    // damage.
    while (have < kKeySize) {
        ssize_t got = ::read(descriptor, key.bytes.data() + have, kKeySize - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return fail("a chave de proteção " + file.string() + " está danificada");
        have += static_cast<std::size_t>(got);
    }
    return key;
}

// The master key, or nullopt when the folder or the key file does not exist.
Result<std::optional<SecretKey>> readMasterKey(const std::filesystem::path& folder) {
    auto folderExists = checkKeyFolder(folder);
    if (!folderExists) return std::unexpected(folderExists.error());
    if (!*folderExists) return std::optional<SecretKey>();
    auto file = folder / kKeyFileName;
    // O_NOFOLLOW makes the open fail when master.key is a symbolic link.
    int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) return std::optional<SecretKey>();
        return fail("não foi possível abrir a chave de proteção " + file.string() + ": " +
                    std::generic_category().message(errno));
    }
    auto key = readKeyFrom(descriptor, file);
    ::close(descriptor);
    if (!key) return std::unexpected(key.error());
    return std::optional<SecretKey>(std::move(*key));
}

// Writes a fresh key to an exclusive temporary file and links it into place, so the
// key file appears whole or not at all. A creator that loses the race keeps nothing
// of its own: the caller reads the winner's key.
Result<void> createMasterKey(const std::filesystem::path& folder) {
    // A failed write skips the link. link, unlike rename, never replaces an existing key file, so
    // EEXIST means another creator won and counts as success. The temporary is removed on every
    // path after that.
    auto temporary = createExclusive(folder, kKeyTemporaryPattern);
    if (!temporary) return std::unexpected(temporary.error());
    auto temporaryPath = temporary->path();
    auto written = [&]() -> Result<void> {
        auto fresh = crypto::randomBytes(kKeySize);
        if (!fresh) return std::unexpected(fresh.error());
        auto w = temporary->writeAll(*fresh);
        // The fresh key is wiped from memory whether or not the write succeeded.
        OPENSSL_cleanse(fresh->data(), fresh->size());
        if (!w) return w;
        if (auto s = temporary->sync(); !s) return s;
        return temporary->close();
    }();
    Result<void> linked = written;
    if (written && ::link(temporaryPath.c_str(), (folder / kKeyFileName).c_str()) != 0) {
        int error = errno;
        if (error != EEXIST)
            linked = fail("não foi possível criar a chave de proteção em " + folder.string() + ": " +
                          std::generic_category().message(error));
    }
    (void)removeFile(temporaryPath);
    if (!linked) return linked;
    // The folder is synced so that the new link survives a crash.
    return syncFolder(folder);
}

// The key is read back after creation rather than taken from the fresh bytes, so a racing creator
// and this one end with the same key.
Result<SecretKey> loadOrCreateMasterKey(const std::filesystem::path& folder) {
    // createFolders keeps an existing folder's mode, so a folder open to others is refused by
    // checkKeyFolder, not repaired.
    if (auto made = createFolders(folder); !made) return std::unexpected(made.error());
    auto existing = readMasterKey(folder);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return std::move(**existing);
    if (auto created = createMasterKey(folder); !created) return std::unexpected(created.error());
    auto key = readMasterKey(folder);
    if (!key) return std::unexpected(key.error());
    if (!*key) return fail(kMissingKey);
    return std::move(**key);
}

// HKDF-SHA-256 over the master key; the info binds the user id (4 bytes, big-endian)
// and the machine id, which comes last so the encoding is unambiguous.
Result<SecretKey> deriveDataKey(const SecretKey& master, const ProtectionBinding& binding) {
    std::string info(kDerivationLabel);
    // User 1000 appends the bytes 00 00 03 E8 after the label, and the machine ID text follows
    // them.
    for (int shift = 24; shift >= 0; shift -= 8) info += static_cast<char>((binding.userID >> shift) & 0xFF);
    info += binding.machineID;

    std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) return fail(kCryptoUnavailable);
    std::unique_ptr<EVP_KDF_CTX, KdfDeleter> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context) return fail(kCryptoUnavailable);
    // The array is writable because the parameter constructor takes a non-const pointer; length 0
    // lets it measure the string.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(master.bytes.data()),
                                          kKeySize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end()};
    SecretKey derived;
    if (EVP_KDF_derive(context.get(), derived.bytes.data(), kKeySize, params) != 1) return fail(kCryptoUnavailable);
    return derived;
}

Result<ProtectionBinding> bindingOf(const ProtectionScope& scope) {
    if (scope.binding) return *scope.binding;
    return currentBinding();
}

Result<Bytes> seal(const SecretKey& key, ByteView plain) {
    // Longer inputs are refused because EVP_EncryptUpdate takes an int length.
    if (plain.size() > static_cast<std::size_t>(INT_MAX)) return fail(kCryptoUnavailable);
    auto nonce = crypto::randomBytes(kNonceSize);
    if (!nonce) return std::unexpected(nonce.error());
    Bytes out(kMagic.begin(), kMagic.end());
    out.insert(out.end(), nonce->begin(), nonce->end());
    std::size_t cipherStart = out.size();
    // The output is sized in advance: 100 plain bytes give 4 + 12 + 100 + 16 = 132.
    out.resize(cipherStart + plain.size() + kTagSize);

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    std::uint8_t finalBlock[kTagSize];  // GCM writes nothing here
    // An empty plain text skips the data update but still yields a tag over the prefix.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce->data()) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, kMagic.data(), kMagic.size()) != 1 ||
        (!plain.empty() && EVP_EncryptUpdate(context.get(), out.data() + cipherStart, &length, plain.data(),
                                             static_cast<int>(plain.size())) != 1) ||
        EVP_EncryptFinal_ex(context.get(), finalBlock, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            out.data() + cipherStart + plain.size()) != 1)
        return fail(kCryptoUnavailable);
    return out;
}

// Expects input that passed wellFormed; the size arithmetic below relies on at least 32 bytes.
Result<Bytes> openSealed(const SecretKey& key, ByteView sealed) {
    std::size_t cipherStart = kMagic.size() + kNonceSize;
    std::size_t cipherSize = sealed.size() - cipherStart - kTagSize;
    auto nonce = sealed.subspan(kMagic.size(), kNonceSize);
    // The tag is copied because the GCM control call takes a non-const pointer.
    Bytes tag(sealed.end() - kTagSize, sealed.end());
    Bytes plain(cipherSize);

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    std::uint8_t finalBlock[kTagSize];  // GCM writes nothing here; it only checks the tag
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, kMagic.data(), kMagic.size()) != 1 ||
        (cipherSize > 0 && EVP_DecryptUpdate(context.get(), plain.data(), &length, sealed.data() + cipherStart,
                                             static_cast<int>(cipherSize)) != 1) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1)
        return fail(kCryptoUnavailable);
    // A tag mismatch (another user, machine or key, or damaged bytes) is reported as refusal, not
    // as missing crypto. The error queue is cleared so that the failure does not carry over to
    // later OpenSSL calls.
    if (EVP_DecryptFinal_ex(context.get(), finalBlock, &length) != 1) {
        ERR_clear_error();
        return fail(kRefused);
    }
    return plain;
}

// Requires at least 32 bytes (prefix, nonce, tag), a ciphertext length that fits an int, and the
// magic prefix; 31 bytes are refused before any key is read.
bool wellFormed(ByteView sealed) {
    return sealed.size() >= kMagic.size() + kNonceSize + kTagSize &&
           sealed.size() - kMagic.size() - kNonceSize - kTagSize <= static_cast<std::size_t>(INT_MAX) &&
           std::equal(kMagic.begin(), kMagic.end(), sealed.begin());
}

}  // namespace

// Takes the first candidate that exists and has non-blank content, trimmed of surrounding spaces,
// tabs and line ends; unreadable files are skipped like missing ones.
Result<std::string> readMachineID(std::span<const std::filesystem::path> candidates) {
    for (const auto& candidate : candidates) {
        auto contents = readFile(candidate);
        if (!contents || !*contents) continue;
        std::string text = asText(**contents);
        auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) continue;
        auto last = text.find_last_not_of(" \t\r\n");
        return text.substr(first, last - first + 1);
    }
    return fail("identificador da máquina não encontrado");
}

Result<ProtectionBinding> currentBinding() {
    // Tried in this order; the first usable one wins.
    static const std::filesystem::path kMachineIDFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    auto machine = readMachineID(kMachineIDFiles);
    if (!machine) return std::unexpected(machine.error());
    return ProtectionBinding{static_cast<std::uint32_t>(::getuid()), std::move(*machine)};
}

// The binding is resolved first, so a missing machine ID fails before any folder or key is
// created.
Result<Bytes> protectData(const ProtectionScope& scope, ByteView plain) {
    auto binding = bindingOf(scope);
    if (!binding) return std::unexpected(binding.error());
    auto master = loadOrCreateMasterKey(scope.keyFolder);
    if (!master) return std::unexpected(master.error());
    auto key = deriveDataKey(*master, *binding);
    if (!key) return std::unexpected(key.error());
    return seal(*key, plain);
}

Result<Bytes> unprotectData(const ProtectionScope& scope, ByteView sealed) {
    // The format is checked before the key folder is touched; a missing folder or key gives
    // kMissingKey.
    if (!wellFormed(sealed)) return fail(kUnknownFormat);
    auto binding = bindingOf(scope);
    if (!binding) return std::unexpected(binding.error());
    auto master = readMasterKey(scope.keyFolder);
    if (!master) return std::unexpected(master.error());
    if (!*master) return fail(kMissingKey);
    auto key = deriveDataKey(**master, *binding);
    if (!key) return std::unexpected(key.error());
    return openSealed(*key, sealed);
}

}  // namespace quillmora::platform
