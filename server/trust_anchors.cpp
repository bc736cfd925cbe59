/*
 * Loads the extra certificate authorities from a PEM file and later adds them to a TLS context's
 * store. Each certificate is held by a shared pointer freed with X509_free.
 */
#include "server/trust_anchors.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace quillmora {

Result<TrustAnchors> TrustAnchors::load(const std::string& pemFile) {
    TrustAnchors anchors;
    // No path gives an empty set, and addTo on it adds nothing and returns true.
    if (pemFile.empty()) return anchors;
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(pemFile.c_str(), "r"), &BIO_free);
    if (!file) return fail("autoridade certificadora adicional ilegível: " + pemFile);
    while (X509* cert = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr))
        anchors.certificates_.emplace_back(cert, &X509_free);
    // A readable file with no certificate fails, so a non-empty path always yields one anchor or
    // more.
    ERR_clear_error();  // the loop ends on the "no start line" of end of file
    if (anchors.certificates_.empty())
        return fail("autoridade certificadora adicional sem certificado: " + pemFile);
    return anchors;
}

bool TrustAnchors::addTo(void* sslContext) const {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (store == nullptr) return false;
    // Stops at the first refusal; certificates already added stay in the store.
    for (const auto& cert : certificates_)
        if (X509_STORE_add_cert(store, cert.get()) != 1) return false;
    return true;
}

}  // namespace quillmora
