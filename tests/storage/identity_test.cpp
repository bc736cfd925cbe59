/*
 * Tests creating, sealing and loading the device identity. The identity holds a P-256 key as
 * base64 SEC1 DER, its public point as a 72-byte blob, a lowercase SHA-256 fingerprint of that
 * blob, and optional registration fields. identity.dpapi is written either through createIdentity
 * and saveIdentity or directly with writeSealed, so loadIdentity can be fed hand-made records.
 * Each damaged record must fail with its own message in a fixed check order, and a failed load
 * must not change the file or leave files beside it.
 */
#include "storage/device_identity.h"

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <regex>

#include "common/crypto.h"
#include "platform/protect.h"
#include "tests/storage/storage_fixture.h"

namespace quillmora {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::writeBytes;

// Prefix shared by the unseal failures below; the platform's reason follows it.
constexpr char kUnprotectPrefix[] = "identidade existe mas não foi possível descriptografá-la: ";

// Byte layout of a P-256 ECPrivateKey DER: header, version 1, the 32-byte scalar, the
// curve identifier, then the uncompressed public point (X at 57, Y at 89).
constexpr std::uint8_t kDerHeader[] = {0x30, 0x77, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr std::uint8_t kDerCurveAndPoint[] = {0xA0, 0x0A, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D,
                                              0x03, 0x01, 0x07, 0xA1, 0x44, 0x03, 0x42, 0x00, 0x04};
// The 7 header bytes plus the 32-byte scalar put the curve block at offset 39, its 18 bytes end at
// kDerX = 57, and the 64 bytes of X and Y then run to 121.
constexpr std::size_t kDerSize = 121;
constexpr std::size_t kDerX = 57;

// The caller must keep offset + size within the view.
Bytes sliceOf(ByteView bytes, std::size_t offset, std::size_t size) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// Records a failure for invalid base64 and returns empty bytes, so the calling test reaches its
// own checks.
Bytes decoded(std::string_view base64) {
    auto bytes = crypto::base64Decode(base64);
    EXPECT_TRUE(bytes) << base64;
    return bytes ? *bytes : Bytes();
}

// DER of an OpenSSL key in the given structure ("type-specific", "PrivateKeyInfo").
Bytes derOf(EVP_PKEY* key, const char* structure) {
    // Frees key once encoded, so callers hand over a freshly generated key directly.
    OSSL_ENCODER_CTX* encoder = OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", structure, nullptr);
    unsigned char* data = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(OSSL_ENCODER_to_data(encoder, &data, &length), 1);
    Bytes der(data, data + length);
    OPENSSL_free(data);
    OSSL_ENCODER_CTX_free(encoder);
    EVP_PKEY_free(key);
    return der;
}

struct IdentityTest : testing::StorageTest {
    fs::path file = programFolder / "identity.dpapi";

    // Records the failure and returns a default identity, so a failed creation does not crash the
    // test.
    deviceState created() {
        auto identity = createIdentity(folder);
        EXPECT_TRUE(identity) << identity.error().message();
        return identity ? *identity : deviceState{};
    }

    // Fills the three fields the server sets on registration, with a 64-character token, the
    // length a present token must have on load.
    static deviceState registered(deviceState identity) {
        identity.DeviceUUID = "123e4567-e89b-12d3-a456-426614174000";
        identity.QuillmoraID = "123456789";
        identity.PresenceToken = std::string(64, 'p');
        return identity;
    }
};

TEST_F(IdentityTest, NewIdentityHasTheDocumentedShapeAndLoadsBack) {
    auto identity = created();
    EXPECT_EQ(identity.Version, 1);
    EXPECT_TRUE(identity.DeviceUUID.empty() && identity.QuillmoraID.empty() && identity.PresenceToken.empty());

    Bytes der = decoded(identity.PrivateDER);
    ASSERT_EQ(der.size(), kDerSize);
    // The header must open the DER, and the curve block must follow at 39, right after the 32-byte
    // scalar.
    EXPECT_TRUE(std::equal(std::begin(kDerHeader), std::end(kDerHeader), der.begin()));
    EXPECT_TRUE(std::equal(std::begin(kDerCurveAndPoint), std::end(kDerCurveAndPoint), der.begin() + 39));

    Bytes blob = decoded(identity.PublicCNG);
    // The blob is an 8-byte header, a four-character tag and four fixed bytes, then 64 coordinate
    // bytes: 8 + 64 = 72.
    ASSERT_EQ(blob.size(), 72u);
    EXPECT_EQ(asText(sliceOf(blob, 0, 4)), "ECS1");
    EXPECT_EQ(sliceOf(blob, 4, 4), (Bytes{32, 0, 0, 0}));
    EXPECT_EQ(sliceOf(blob, 8, 64), sliceOf(der, kDerX, 64));  // X and Y of the key's own point
    // The fingerprint is the lowercase hex SHA-256 of the decoded blob bytes, not of the base64
    // text.
    EXPECT_TRUE(std::regex_match(identity.Fingerprint, std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(identity.Fingerprint, crypto::hexLower(crypto::sha256(blob)));

    auto loaded = loadIdentity(folder);
    ASSERT_TRUE(loaded) << loaded.error().message();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ(**loaded, identity);
    EXPECT_NE(created().Fingerprint, identity.Fingerprint);  // every identity has its own key
}

TEST_F(IdentityTest, RegistrationFieldsAppearInTheJsonOnlyOnceSet) {
    auto identity = created();
    // A fresh record holds only these four members, in this order; the registration fields are
    // left out while empty.
    std::string fresh = unsealed(file);
    EXPECT_EQ(fresh, R"({"version":1,"private_der":")" + identity.PrivateDER + R"(","public_cng":")" +
                         identity.PublicCNG + R"(","fingerprint":")" + identity.Fingerprint + R"("})");

    auto registeredCopy = registered(identity);
    ASSERT_TRUE(saveIdentity(folder, registeredCopy));
    std::string json = unsealed(file);
    for (const char* key : {"\"device_uuid\":\"123e4567", "\"quillmora_id\":\"123456789\"", "\"presence_token\":\"ppp"})
        EXPECT_NE(json.find(key), std::string::npos) << key;
    auto loaded = loadIdentity(folder);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, registeredCopy);
}

TEST_F(IdentityTest, FileHoldsNoClearText) {
    auto identity = registered(created());
    ASSERT_TRUE(saveIdentity(folder, identity));
    std::string onDisk = asText(readBytes(file));
    ASSERT_FALSE(onDisk.empty());
    // A 24-character prefix of the key and the member name are checked as well, so neither part of
    // a secret nor the JSON structure is readable on disk.
    for (const std::string& secret : {std::string("private_der"), identity.PrivateDER, identity.PrivateDER.substr(0, 24),
                                      identity.PresenceToken, identity.Fingerprint})
        EXPECT_EQ(onDisk.find(secret), std::string::npos) << secret;
}

TEST_F(IdentityTest, DamagedRecordsFailWithTheirOwnMessageInOrder) {
    auto good = created();
    // An identity created in a separate temporary folder supplies a second valid key, blob and
    // fingerprint; the returned values outlive that folder.
    auto other = [] {
        testing::TempFolder elsewhere;
        auto identity = createIdentity(DataFolder::at(elsewhere.path()));
        EXPECT_TRUE(identity);
        return *identity;
    }();
    auto with = [&](auto change) {
        deviceState copy = good;
        change(copy);
        return json::encode(copy);
    };
    // Valid keys of the wrong kind, another curve, RSA, and the right curve in PKCS#8 form, must
    // each give the ECDSA-key message rather than the base64 one.
    std::string p384 = crypto::base64Encode(derOf(EVP_EC_gen("P-384"), "type-specific"));
    std::string rsa = crypto::base64Encode(derOf(EVP_RSA_gen(1024), "type-specific"));
    std::string pkcs8 = crypto::base64Encode(derOf(EVP_EC_gen("P-256"), "PrivateKeyInfo"));
    std::string upper = good.Fingerprint;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    ASSERT_NE(upper, good.Fingerprint);
    Bytes blob = decoded(good.PublicCNG);
    // Blobs one byte shorter and one byte longer than 72.
    std::string blob71 = crypto::base64Encode(sliceOf(blob, 0, 71));
    Bytes blob73 = blob;
    blob73.push_back(0);

    const std::string inconsistent = "identidade local inconsistente";
    const std::string badKey = "chave local inválida";
    const std::string badEC = "chave ECDSA local inválida";
    const std::string badBlob = "chave pública local inválida";
    const std::string diverging = "fingerprint ou identidade divergente";
    const std::string badToken = "token de presença inválido";
    // Cases whose names put one fault before another set both, so the message returned proves the
    // check order. The order is JSON shape, then version, non-empty key and blob and a
    // 64-character fingerprint, then key base64, where a dropped padding character already fails,
    // then key parsing, then blob base64 and length. The fingerprint and key match comes next, and
    // the token length comes last. An upper-cased fingerprint counts as divergent, not
    // inconsistent.
    struct Case {
        const char* name;
        std::string json;
        std::string message;
    } cases[] = {
        {"não é JSON", "{\"version\":1,", "estado local inválido: JSON malformado"},
        {"tipo errado", R"({"version":"1"})", "estado local inválido: JSON com tipo incorreto no campo \"version\""},
        {"versão 2", with([](deviceState& s) { s.Version = 2; }), inconsistent},
        {"sem versão", with([](deviceState& s) { s.Version = 0; }), inconsistent},
        {"chave privada vazia", with([](deviceState& s) { s.PrivateDER.clear(); }), inconsistent},
        {"blob vazio", with([](deviceState& s) { s.PublicCNG.clear(); }), inconsistent},
        {"fingerprint de 63", with([](deviceState& s) { s.Fingerprint.pop_back(); }), inconsistent},
        {"fingerprint de 65", with([](deviceState& s) { s.Fingerprint += "0"; }), inconsistent},
        {"versão antes da base64", with([](deviceState& s) { s.Version = 2, s.PrivateDER = "***"; }), inconsistent},
        {"chave não base64", with([](deviceState& s) { s.PrivateDER = "não é base64"; }), badKey},
        {"chave base64 sem padding", with([&](deviceState& s) { s.PrivateDER.pop_back(); }), badKey},
        {"chave antes do blob", with([](deviceState& s) { s.PrivateDER = "***", s.PublicCNG = "***"; }), badKey},
        {"DER que não é chave", with([](deviceState& s) { s.PrivateDER = crypto::base64Encode(asBytes("olá")); }), badEC},
        {"DER RSA", with([&](deviceState& s) { s.PrivateDER = rsa; }), badEC},
        {"P-256 em PKCS#8", with([&](deviceState& s) { s.PrivateDER = pkcs8; }), badEC},
        {"P-384", with([&](deviceState& s) { s.PrivateDER = p384; }), badEC},
        {"P-384 antes do blob", with([&](deviceState& s) { s.PrivateDER = p384, s.PublicCNG = "***"; }), badEC},
        {"blob não base64", with([](deviceState& s) { s.PublicCNG = "***"; }), badBlob},
        {"blob de 71", with([&](deviceState& s) { s.PublicCNG = blob71; }), badBlob},
        {"blob de 73", with([&](deviceState& s) { s.PublicCNG = crypto::base64Encode(blob73); }), badBlob},
        {"blob antes do fingerprint", with([&](deviceState& s) { s.PublicCNG = blob71, s.Fingerprint = upper; }), badBlob},
        {"fingerprint maiúsculo", with([&](deviceState& s) { s.Fingerprint = upper; }), diverging},
        {"fingerprint de outro blob", with([&](deviceState& s) { s.Fingerprint = other.Fingerprint; }), diverging},
        {"blob e fingerprint de outra identidade",
         with([&](deviceState& s) { s.PublicCNG = other.PublicCNG, s.Fingerprint = other.Fingerprint; }), diverging},
        {"chave de outra identidade", with([&](deviceState& s) { s.PrivateDER = other.PrivateDER; }), diverging},
        {"divergência antes do token",
         with([&](deviceState& s) { s.Fingerprint = upper, s.PresenceToken = std::string(63, 't'); }), diverging},
        {"token de 63", with([](deviceState& s) { s.PresenceToken = std::string(63, 't'); }), badToken},
        {"token de 65", with([](deviceState& s) { s.PresenceToken = std::string(65, 't'); }), badToken},
    };
    for (const auto& c : cases) {
        writeSealed(file, c.json);
        Bytes before = readBytes(file);
        auto loaded = loadIdentity(folder);
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().message(), c.message) << c.name;
        // A failed load leaves the sealed file byte-for-byte unchanged.
        EXPECT_EQ(readBytes(file), before) << c.name;
    }

    // An empty presence token is accepted, because only a set token has its length checked.
    writeSealed(file, with([](deviceState& s) { s.PresenceToken.clear(); s.QuillmoraID = "123456789"; }));
    auto loaded = loadIdentity(folder);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ((*loaded)->QuillmoraID, "123456789");  // the ID is not checked here
}

TEST_F(IdentityTest, PublicPointInsideTheDerIsNotTrusted) {
    auto good = created();
    auto stranger = EcKey::generate();
    auto strangerDer = stranger->toSEC1();
    ASSERT_TRUE(stranger && strangerDer);
    Bytes der = decoded(good.PrivateDER);
    // Only the public point stored after kDerX is replaced with the stranger's; the good scalar
    // stays.
    std::copy(strangerDer->begin() + kDerX, strangerDer->end(), der.begin() + kDerX);

    deviceState swapped = good;
    swapped.PrivateDER = crypto::base64Encode(der);
    writeSealed(file, json::encode(swapped));
    auto loaded = loadIdentity(folder);
    EXPECT_TRUE(loaded) << loaded.error().message();  // the scalar's own point matches the blob

    // The blob and fingerprint now describe the stranger's point, which differs from the point
    // derived from the scalar, so the load fails.
    Bytes strangerBlob = cngPublic(*stranger);
    swapped.PublicCNG = crypto::base64Encode(strangerBlob);
    swapped.Fingerprint = crypto::hexLower(crypto::sha256(strangerBlob));
    writeSealed(file, json::encode(swapped));
    loaded = loadIdentity(folder);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "fingerprint ou identidade divergente");
}

TEST_F(IdentityTest, FilesThatCannotBeUnprotectedFailAndKeepTheirBytes) {
    auto identity = created();
    std::string json = unsealed(file);
    auto current = platform::currentBinding();
    ASSERT_TRUE(current) << current.error().message();
    testing::TempFolder otherComputer;

    // Reseals the same JSON through another view of the data folder, so only the protection
    // binding differs from the real file.
    auto sealedBy = [&](const DataFolder& as) {
        auto sealed = dpapi(as, asBytes(json), true);
        EXPECT_TRUE(sealed) << sealed.error().message();
        return sealed ? *sealed : Bytes();
    };
    // Sealing zero bytes succeeds, and unsealing that file yields empty content, which has its own
    // message.
    auto sealedEmpty = platform::protectData(*folder.protection(), {});
    ASSERT_TRUE(sealedEmpty);
    Bytes whole = readBytes(file);
    // The platform supplies the tail of this text, so these cases compare only the prefix.
    const std::string refused = std::string(kUnprotectPrefix) + "proteção do Windows indisponível: ";

    // A different key folder, user ID plus one, another machine ID and another data folder all
    // reseal identical content; truncated and junk bytes fail with the same prefix.
    struct Case {
        const char* name;
        Bytes contents;
        std::string message;  // a prefix when it ends with ": "
    } cases[] = {
        {"outra chave mestra", sealedBy(folder.withKeyFolder(temp.path() / "outro-usuario")), refused},
        {"outro usuário", sealedBy(folder.withBinding({current->userID + 1, current->machineID})), refused},
        {"outro computador", sealedBy(folder.withBinding({current->userID, "outra-maquina"})), refused},
        {"copiado de outro computador", sealedBy(DataFolder::at(otherComputer.path())), refused},
        {"truncado", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)), refused},
        {"lixo", toBytes("lixo"), refused},
        {"vazio", {}, std::string(kUnprotectPrefix) + "dados criptograficos vazios"},
        {"conteúdo vazio protegido", *sealedEmpty, std::string(kUnprotectPrefix) + "resposta DPAPI vazia"},
    };
    for (const auto& c : cases) {
        writeBytes(file, c.contents);
        auto loaded = loadIdentity(folder);
        ASSERT_FALSE(loaded) << c.name;
        if (c.message.ends_with(": "))
            EXPECT_TRUE(loaded.error().message().starts_with(c.message)) << c.name << ": " << loaded.error().message();
        else
            EXPECT_EQ(loaded.error().message(), c.message) << c.name;
        EXPECT_EQ(readBytes(file), c.contents) << c.name;
        // No temporary or backup file may be left beside the record after a failed load.
        EXPECT_EQ(testing::entries(programFolder), std::set<std::string>{"identity.dpapi"}) << c.name;
    }

    // The same file still opens for its own user: the refusals were about the binding.
    writeBytes(file, whole);
    auto loaded = loadIdentity(folder);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, identity);
}

TEST_F(IdentityTest, MissingFileIsNoIdentityAndCreatesNothing) {
    auto loaded = loadIdentity(folder);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_FALSE(*loaded);
    // Loading must not create the fixture's base folder as a side effect.
    EXPECT_FALSE(fs::exists(base));
}

TEST(CngPublic, PadsCoordinatesThatAreShortAsNumbers) {
    // Searches random keys for one with a coordinate shorter than 32 bytes so the padding is
    // exercised; the 5000-try cap keeps the search finite.
    std::optional<EcKey> found;
    for (int tries = 0; tries < 5000 && !found; ++tries) {
        auto key = EcKey::generate();
        ASSERT_TRUE(key);
        if (key->publicX().size() < 32 || key->publicY().size() < 32) found = std::move(*key);
    }
    ASSERT_TRUE(found) << "no key with a short coordinate in 5000 tries";

    auto der = found->toSEC1();
    ASSERT_TRUE(der);
    Bytes blob = cngPublic(*found);
    ASSERT_EQ(blob.size(), 72u);
    EXPECT_EQ(sliceOf(blob, 8, 64), sliceOf(*der, kDerX, 64));
    bool shortX = found->publicX().size() < 32;
    // The short coordinate must be left-padded with a zero: X starts at blob offset 8, Y at 8 + 32
    // = 40.
    EXPECT_EQ(blob[shortX ? 8 : 40], 0);
    EXPECT_TRUE(equalCNG(*found, blob));

    Bytes unpadded = sliceOf(blob, 0, 8);  // the coordinates without their leading zeros
    unpadded.insert(unpadded.end(), found->publicX().begin(), found->publicX().end());
    unpadded.insert(unpadded.end(), found->publicY().begin(), found->publicY().end());
    // The shorter blob fails, and zero-filling it at the end to 72 bytes still fails, since those
    // zeros sit after the digits.
    EXPECT_FALSE(equalCNG(*found, unpadded));
    unpadded.resize(72, 0);
    EXPECT_FALSE(equalCNG(*found, unpadded));
    // Flipping one bit in the tag, the first X byte or the last Y byte each breaks equality.
    for (std::size_t i : {0, 8, 71}) {
        Bytes changed = blob;
        changed[i] ^= 1;
        EXPECT_FALSE(equalCNG(*found, changed)) << i;
    }
    // An empty blob is rejected.
    EXPECT_FALSE(equalCNG(*found, {}));
}

}  // namespace
}  // namespace quillmora
