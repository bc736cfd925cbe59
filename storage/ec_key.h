#pragma once
// A P-256 key pair: the one place where such keys are generated, read from and
// written to SEC 1 (RFC 5915) DER, and used.

#include <memory>

#include "common/bytes.h"
#include "common/result.h"

struct evp_pkey_st;

namespace quillmora {

class EcKey {
public:
    // A new key pair from the system's secure random source.
    static Result<EcKey> generate();

    // An ECPrivateKey DER on P-256. The public point is computed from the private
    // scalar; a point carried in the DER is never trusted.
    static Result<EcKey> fromSEC1(ByteView der);

    // The ECPrivateKey DER: version 1, the scalar, the P-256 curve identifier and the
    // uncompressed public point.
    Result<Bytes> toSEC1() const;

    // Public point coordinates as big-endian numbers, without leading zero bytes.
    const Bytes& publicX() const { return x_; }
    const Bytes& publicY() const { return y_; }

private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    using Handle = std::unique_ptr<evp_pkey_st, Free>;

    static Result<EcKey> fromHandle(Handle key);
    EcKey(Handle key, Bytes x, Bytes y) : key_(std::move(key)), x_(std::move(x)), y_(std::move(y)) {}

    Handle key_;
    Bytes x_;
    Bytes y_;
};

}  // namespace quillmora
