#pragma once
// Device public keys as the program sends them: standard base64 of a 72-byte blob,
// "ECS1", the key length 32 (little-endian), then X and Y of a P-256 point.

#include <string>
#include <string_view>

#include "common/result.h"

namespace quillmora::coordinator {

struct DevicePublicKey {
    std::string base64;       // canonical base64 of the blob
    std::string fingerprint;  // lowercase hexadecimal SHA-256 of the 72 bytes
};

// Refuses anything but a canonical blob whose point lies on P-256.
Result<DevicePublicKey> parseDevicePublicKey(std::string_view base64);

}  // namespace quillmora::coordinator
