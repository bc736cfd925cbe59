#pragma once
// Values fixed when the program is built. Library code takes them as a value, so a
// test passes its own server, trust anchor and STUN endpoint without a special build.

#include <string>

namespace quillmora {

struct Settings {
    std::string serverHost;    // "host" or "host:port"; every URL is https on it
    std::string stunEndpoint;  // "ipv4:port", the one STUN/TURN server diagnostics accept
    std::string extraCAFile;   // PEM trusted besides the system roots; empty for none
};

// The settings this binary was built with.
Settings builtInSettings();

}  // namespace quillmora
