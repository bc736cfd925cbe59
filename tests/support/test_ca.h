#pragma once
// A certificate authority generated for one test run, and certificates it issues, so
// tests speak real, verified HTTPS on loopback: the authority's certificate goes into
// Settings.extraCAFile, and a server presents a certificate issued here.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

struct evp_pkey_st;
struct x509_st;

namespace quillmora::testing {

// A private key and its certificate, both PEM.
struct CertifiedKey {
    std::string keyPEM;
    std::string certificatePEM;
};

class TestCA {
public:
    // Generates the authority (ECDSA P-256) and a server certificate for "localhost"
    // and 127.0.0.1. Aborts the test program if OpenSSL refuses.
    TestCA();

    const std::string& certificatePEM() const { return certificatePEM_; }
    // The authority's certificate as a file, for Settings.extraCAFile.
    const std::filesystem::path& certificateFile() const { return certificateFile_; }

    // The server credential for "localhost" and 127.0.0.1.
    const CertifiedKey& server() const { return server_; }

    // A new server credential for the given names (subjectAltName DNS and IP entries).
    CertifiedKey issue(const std::vector<std::string>& dnsNames,
                       const std::vector<std::string>& ipAddresses) const;

private:
    TempFolder folder_;
    std::shared_ptr<evp_pkey_st> key_;
    std::shared_ptr<x509_st> certificate_;
    std::string certificatePEM_;
    std::filesystem::path certificateFile_;
    CertifiedKey server_;
};

}  // namespace quillmora::testing
