#pragma once
// Extra certificate authorities trusted besides the system roots (the build-time
// extra trust anchor), added to each TLS context before its handshake.

#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

struct x509_st;

namespace quillmora {

class TrustAnchors {
public:
    // Every certificate of a PEM file; an empty path means no extra anchor.
    static Result<TrustAnchors> load(const std::string& pemFile);

    // Adds the anchors to the verification store of an OpenSSL SSL_CTX, keeping the
    // roots already there. False when the store refuses one.
    bool addTo(void* sslContext) const;

private:
    std::vector<std::shared_ptr<x509_st>> certificates_;
};

}  // namespace quillmora
