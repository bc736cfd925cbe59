#pragma once
// Data protection for the current user, the stand-in for the system's protection
// service. Data is sealed with AES-256-GCM under a key derived (HKDF-SHA-256) from a
// per-user master key and bound to one user id on one machine; only the same master
// key with the same binding opens it, and any changed byte is refused.
//
// Sealed form: 4-byte magic, 12-byte random nonce, ciphertext, 16-byte tag.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "common/bytes.h"
#include "common/result.h"

namespace quillmora::platform {

// Whom sealed data belongs to.
struct ProtectionBinding {
    std::uint32_t userID = 0;
    std::string machineID;
    friend bool operator==(const ProtectionBinding&, const ProtectionBinding&) = default;
};

// Where the master key lives and whom the data is bound to; without a binding the
// current user on this machine is used.
struct ProtectionScope {
    std::filesystem::path keyFolder;
    std::optional<ProtectionBinding> binding;
};

// The current user id and this machine's id.
Result<ProtectionBinding> currentBinding();

// The machine id: the trimmed contents of the first candidate file that exists and is
// not blank (normally /etc/machine-id, then /var/lib/dbus/machine-id).
Result<std::string> readMachineID(std::span<const std::filesystem::path> candidates);

// Seals `plain`; creates the master key (and its folder, mode 0700) on first use.
Result<Bytes> protectData(const ProtectionScope& scope, ByteView plain);

// Opens sealed data; never creates a master key or a folder.
Result<Bytes> unprotectData(const ProtectionScope& scope, ByteView sealed);

}  // namespace quillmora::platform
