/*
 * Builds a throwaway certificate authority in memory. The constructor makes a P-256 key and a
 * self-signed CA certificate whose name carries a random tag, writes its PEM into the temporary
 * folder as test-ca.pem, and then issues the default server credential. issue makes a fresh key on
 * each call and a leaf certificate signed with the authority's key, listing the given DNS names
 * and IP addresses as subject alternative names. Any OpenSSL failure aborts the program through
 * require.
 */
#include "tests/support/test_ca.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quillmora::testing {

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "TestCA: %s failed\n", what);
    std::abort();
}

// The shared_ptr's deleter frees the key once its last owner lets go.
std::shared_ptr<EVP_PKEY> newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    require(key != nullptr, "EVP_EC_gen");
    return {key, &EVP_PKEY_free};
}

// Writes the object through the given PEM writer into a memory BIO, then copies the bytes out
// before the BIO that owns them is freed.
std::string pem(int (*write)(BIO*, void*), void* object) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    require(bio && write(bio.get(), object) == 1, "PEM encoding");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// Written with no cipher and no passphrase, so a server can load it without being prompted.
std::string encodeKey(EVP_PKEY* key) {
    return pem([](BIO* b, void* k) {
        return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr, nullptr);
    }, key);
}

std::string encodeCertificate(X509* cert) {
    return pem([](BIO* b, void* c) { return PEM_write_bio_X509(b, static_cast<X509*>(c)); }, cert);
}

// A certificate for `key` named `commonName`, valid from an hour ago for a day, with a
// random serial; issuer and extensions are set by the caller.
std::shared_ptr<X509> newCertificate(EVP_PKEY* key, const std::string& commonName) {
    std::shared_ptr<X509> cert(X509_new(), &X509_free);
    require(cert != nullptr, "X509_new");
    require(X509_set_version(cert.get(), X509_VERSION_3) == 1, "X509_set_version");
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
    // A 64-bit random serial, so certificates issued in one run are unlikely to share a serial.
    require(serial && BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "BN_rand");
    require(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr, "serial");
    // Backdating notBefore by an hour lets a verifier whose clock runs slightly behind still
    // accept the certificate.
    require(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "notBefore");
    require(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600) != nullptr, "notAfter");
    require(X509_set_pubkey(cert.get(), key) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(cert.get());
    require(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1,
            "subject name");
    return cert;
}

// The issuer and subject set in the context let values such as "hash" and "keyid:always" be
// computed from the certificates. The extension is copied into cert and then freed here.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "X509V3_EXT_conf_nid");
    require(X509_add_ext(cert, extension, -1) == 1, "X509_add_ext");
    X509_EXTENSION_free(extension);
}

// Six random bytes, printed as twelve lowercase hex digits.
std::string randomTag() {
    unsigned char bytes[6];
    require(RAND_bytes(bytes, sizeof bytes) == 1, "RAND_bytes");
    std::string tag;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        tag += hex;
    }
    return tag;
}

}  // namespace

TestCA::TestCA() : key_(newKey()) {
    // A distinct name per run, so two authorities of one test never look alike.
    certificate_ = newCertificate(key_.get(), "Quillmora Test CA " + randomTag());
    X509* ca = certificate_.get();
    // Issuer equals subject, which makes the authority self-signed.
    require(X509_set_issuer_name(ca, X509_get_subject_name(ca)) == 1, "issuer name");
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    // Signing comes after every extension has been added, since the signature covers them.
    require(X509_sign(ca, key_.get(), EVP_sha256()) > 0, "X509_sign");

    certificatePEM_ = encodeCertificate(ca);
    certificateFile_ = folder_.path() / "test-ca.pem";
    std::ofstream file(certificateFile_, std::ios::binary);
    file << certificatePEM_;
    file.close();
    require(file.good(), "writing the authority's certificate");
    // Issued only after certificate_ is complete, because issue reads its subject name and signs
    // with key_.
    server_ = issue({"localhost"}, {"127.0.0.1"});
}

CertifiedKey TestCA::issue(const std::vector<std::string>& dnsNames,
                           const std::vector<std::string>& ipAddresses) const {
    auto key = newKey();
    // The common name is the first DNS name, else the first IP address, else "server".
    std::string firstName = dnsNames.empty() ? (ipAddresses.empty() ? "server" : ipAddresses.front())
                                             : dnsNames.front();
    auto cert = newCertificate(key.get(), firstName);
    require(X509_set_issuer_name(cert.get(), X509_get_subject_name(certificate_.get())) == 1, "issuer name");

    std::string altNames;
    for (const auto& name : dnsNames) altNames += (altNames.empty() ? "DNS:" : ",DNS:") + name;
    for (const auto& ip : ipAddresses) altNames += (altNames.empty() ? "IP:" : ",IP:") + ip;
    addExtension(cert.get(), certificate_.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), certificate_.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), certificate_.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), certificate_.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), certificate_.get(), NID_authority_key_identifier, "keyid:always");
    // When both lists are empty, the extension is left out.
    if (!altNames.empty()) addExtension(cert.get(), certificate_.get(), NID_subject_alt_name, altNames);
    // Signed with the authority's key_, not the new key, so the chain verifies against
    // certificateFile().
    require(X509_sign(cert.get(), key_.get(), EVP_sha256()) > 0, "X509_sign");

    return CertifiedKey{encodeKey(key.get()), encodeCertificate(cert.get())};
}

}  // namespace quillmora::testing
