/*
 * Implements EcKey on OpenSSL's provider interfaces. Every key, whether generated or read, ends in
 * fromHandle, which stores the owned handle together with the public X and Y coordinates as
 * minimal big-endian bytes. fromSEC1 first checks the outer DER shape and decodes only the
 * type-specific EC form. It then requires the P-256 group, keeps only the private scalar, and
 * rebuilds the key pair from that scalar and a freshly computed public point. toSEC1 encodes the
 * held pair back to that same form and wipes OpenSSL's output buffer after copying it.
 */
#include "storage/ec_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <array>
#include <string>

namespace quillmora {
namespace {

// Shared by every refusal except a wrong curve and a failed generation or encoding, so the caller
// cannot tell which check failed.
constexpr char kInvalidKey[] = "chave ECDSA inválida";
constexpr char kGroupName[] = "prime256v1";
// The uncompressed SEC 1 point: one prefix byte, then X and Y at 32 bytes each.
constexpr std::size_t kUncompressedPointSize = 65;

// A single deleter with one overload per OpenSSL type, so Owned<T> picks the matching free
// function. BIGNUMs go through BN_clear_free because one of them holds the private scalar.
struct Deleters {
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
    void operator()(OSSL_DECODER_CTX* c) const { OSSL_DECODER_CTX_free(c); }
    void operator()(OSSL_ENCODER_CTX* c) const { OSSL_ENCODER_CTX_free(c); }
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleters>;

// The outer shape of an ECPrivateKey: SEQUENCE { INTEGER 1, OCTET STRING, ... }. The
// decoder alone also takes other wrappings of an EC key (PKCS #8), which are not ours.
bool hasECPrivateKeyShape(ByteView der) {
    // A DER SEQUENCE begins with tag 0x30. Input shorter than a tag plus a length byte is refused
    // before anything is indexed.
    if (der.size() < 2 || der[0] != 0x30) return false;
    std::size_t offset = 2;
    // In short form der[1] is the length itself and the contents start at 2. In long form its low
    // seven bits count the length bytes that follow: 0x81 puts the contents at 3, and 0x82 at 4.
    if ((der[1] & 0x80) != 0) offset += der[1] & 0x7F;  // long-form length
    // Four bytes must remain: the INTEGER tag, length 1, value 1, and the OCTET STRING tag of the
    // scalar.
    return der.size() >= offset + 4 && der[offset] == 0x02 && der[offset + 1] == 0x01 && der[offset + 2] == 0x01 &&
           der[offset + 3] == 0x04;
}

// Any failure of the parameter lookup counts as not P-256, just like a different group name.
bool isP256(const EVP_PKEY* key) {
    std::array<char, 64> name{};
    return EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name.data(), name.size(), nullptr) == 1 &&
           std::string(name.data()) == kGroupName;
}

// BN_num_bytes counts no leading zero bytes. A coordinate whose top byte is zero therefore comes
// out shorter than 32 bytes, and zero comes out empty.
Bytes minimalBigEndian(const BIGNUM* n) {
    Bytes out(static_cast<std::size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}

// d·G on P-256 as an uncompressed point; fails for a scalar outside 1..n-1.
Result<Bytes> publicPointOf(const BIGNUM* scalar) {
    // A fresh group and context per call, both freed on every return by Owned.
    Owned<EC_GROUP> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    Owned<BN_CTX> context(BN_CTX_new());
    if (!group || !context) return fail(kInvalidKey);
    // The scalar must lie in 1..n-1, where n is the group order. Zero, negatives and values at or
    // above n are refused before the multiplication.
    if (BN_is_zero(scalar) || BN_is_negative(scalar) || BN_cmp(scalar, EC_GROUP_get0_order(group.get())) >= 0)
        return fail(kInvalidKey);
    Owned<EC_POINT> point(EC_POINT_new(group.get()));
    Bytes encoded(kUncompressedPointSize);
    // point2oct returns the number of bytes written; anything other than the full 65 counts as a
    // failure.
    if (!point || EC_POINT_mul(group.get(), point.get(), scalar, nullptr, nullptr, context.get()) != 1 ||
        EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, encoded.data(), encoded.size(),
                           context.get()) != encoded.size())
        return fail(kInvalidKey);
    return encoded;
}

// A P-256 key pair built from the private scalar alone.
EVP_PKEY* keyPairFromScalar(const BIGNUM* scalar, const Bytes& publicPoint) {
    // Returns a new key the caller must own, or nullptr on any failed step; the builder, params
    // and context are freed on every path.
    Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    if (!builder || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicPoint.data(),
                                         publicPoint.size()) != 1)
        return nullptr;
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder.get()));
    Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    // EVP_PKEY_KEYPAIR asks for both halves, so the key carries the given public point rather than
    // one from any other source.
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return nullptr;
    return key;
}

}  // namespace

void EcKey::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

Result<EcKey> EcKey::fromHandle(Handle key) {
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    // The Y lookup runs only when X succeeded, so after a failure y may still be null.
    bool ok = EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x) == 1 &&
              EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y) == 1;
    // Ownership is taken before the check, so a coordinate fetched before a failing call is still
    // freed.
    Owned<BIGNUM> ownedX(x);
    Owned<BIGNUM> ownedY(y);
    if (!ok) return fail(kInvalidKey);
    return EcKey(std::move(key), minimalBigEndian(x), minimalBigEndian(y));
}

Result<EcKey> EcKey::generate() {
    Handle key(EVP_EC_gen("P-256"));
    if (!key) return fail("não foi possível gerar a chave ECDSA");
    return fromHandle(std::move(key));
}

Result<EcKey> EcKey::fromSEC1(ByteView der) {
    // Runs before the decoder so that PKCS #8 and other wrappings of an EC key are refused up
    // front.
    if (!hasECPrivateKeyShape(der)) return fail(kInvalidKey);
    EVP_PKEY* raw = nullptr;
    // "type-specific" limits the decoder to the bare ECPrivateKey structure. On success it writes
    // the new key into raw, and parsed takes ownership of it.
    Owned<OSSL_DECODER_CTX> decoder(OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "EC",
                                                                  EVP_PKEY_KEYPAIR, nullptr, nullptr));
    const unsigned char* data = der.data();
    std::size_t remaining = der.size();
    bool decoded = decoder && OSSL_DECODER_from_data(decoder.get(), &data, &remaining) == 1;
    Handle parsed(raw);
    // remaining != 0 refuses trailing bytes after a valid key, so the input must be exactly one
    // DER object.
    if (!decoded || !parsed || remaining != 0) {
        ERR_clear_error();  // a refused key is our answer, not a pending library error
        return fail(kInvalidKey);
    }
    if (!isP256(parsed.get())) return fail("a chave ECDSA não é da curva P-256");

    BIGNUM* scalar = nullptr;
    if (EVP_PKEY_get_bn_param(parsed.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalar) != 1) return fail(kInvalidKey);
    Owned<BIGNUM> ownedScalar(scalar);
    // From the decoded key only the scalar is used: the rebuilt pair carries the point computed
    // here, so publicX and publicY never come from the DER.
    auto point = publicPointOf(scalar);
    if (!point) return std::unexpected(point.error());
    Handle rebuilt(keyPairFromScalar(scalar, *point));
    if (!rebuilt) return fail(kInvalidKey);
    return fromHandle(std::move(rebuilt));
}

// Encodes the held pair as DER in the same type-specific form that fromSEC1 accepts.
Result<Bytes> EcKey::toSEC1() const {
    Owned<OSSL_ENCODER_CTX> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key_.get(), EVP_PKEY_KEYPAIR, "DER", "type-specific", nullptr));
    unsigned char* data = nullptr;
    std::size_t length = 0;
    if (!encoder || OSSL_ENCODER_to_data(encoder.get(), &data, &length) != 1 || data == nullptr)
        return fail("não foi possível codificar a chave ECDSA");
    Bytes der(data, data + length);
    // The buffer holds the private scalar, so it is wiped and freed right after being copied into
    // der.
    OPENSSL_clear_free(data, length);
    return der;
}

}  // namespace quillmora
