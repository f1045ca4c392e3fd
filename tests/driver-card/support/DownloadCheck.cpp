#include "DownloadCheck.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace testsupport {

namespace {

std::string hexFid(std::uint16_t fid)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", fid);
    return text;
}

} // namespace

std::vector<DownloadedFile> completeDownload(bool withMasterFiles)
{
    std::vector<DownloadedFile> files = withMasterFiles ? expected::masterFiles() : std::vector<DownloadedFile>{};
    const auto application = expected::firstApplicationFiles();
    files.insert(files.end(), application.begin(), application.end());
    return files;
}

bool signatureVerifies(const Bytes& publicKeyDer, const Bytes& content, const Bytes& signature)
{
    const unsigned char* der = publicKeyDer.data();
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PUBKEY(nullptr, &der, static_cast<long>(publicKeyDer.size())), &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), signature.data(), signature.size(), content.data(), content.size()) == 1;
}

bool g2SignatureVerifies(const Bytes& publicKeyDer, const Bytes& content, const Bytes& signature)
{
    const unsigned char* der = publicKeyDer.data();
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PUBKEY(nullptr, &der, static_cast<long>(publicKeyDer.size())), &EVP_PKEY_free);
    if (!key) {
        return false;
    }
    const int bits = EVP_PKEY_get_bits(key.get());
    const std::size_t half = static_cast<std::size_t>(bits + 7) / 8;
    if (signature.size() != 2 * half) {
        return false;
    }
    const std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), &ECDSA_SIG_free);
    BIGNUM* r = BN_bin2bn(signature.data(), static_cast<int>(half), nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + half, static_cast<int>(half), nullptr);
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* encoded = nullptr;
    const int encodedLength = i2d_ECDSA_SIG(sig.get(), &encoded);
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> encodedOwner(
        encoded, [](unsigned char* p) { OPENSSL_free(p); });
    const EVP_MD* hash = bits <= 256 ? EVP_sha256() : bits <= 384 ? EVP_sha384() : EVP_sha512();
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return encodedLength > 0 && context
        && EVP_DigestVerifyInit(context.get(), nullptr, hash, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), encoded, static_cast<std::size_t>(encodedLength), content.data(),
                            content.size())
        == 1;
}

namespace {

// The records of one application's files from `index` on; returns the index after them.
struct ApplicationRecords {
    std::uint8_t contentAppendix;
    const Bytes& (simcard::SimulatedDriverCard::*content)(std::uint16_t) const;
    Bytes publicKeyDer;
    bool (*verifies)(const Bytes&, const Bytes&, const Bytes&);
    std::size_t signatureSize; // 0: whatever the key gives
};

std::size_t expectRecordsOf(const std::vector<ddd::Record>& records, std::size_t index,
                            const simcard::SimulatedDriverCard& card, const std::vector<DownloadedFile>& files,
                            const ApplicationRecords& application)
{
    for (const auto& expected : files) {
        const Bytes& content = (card.*application.content)(expected.fid);
        if (index >= records.size()) {
            ADD_FAILURE() << "missing content record of " << hexFid(expected.fid);
            return index;
        }
        EXPECT_EQ(records[index].fid, expected.fid) << "record " << index;
        EXPECT_EQ(static_cast<std::uint8_t>(records[index].appendix), application.contentAppendix)
            << "record " << index;
        EXPECT_EQ(records[index].value, content) << "content of " << hexFid(expected.fid);
        ++index;
        if (!expected.isSigned) {
            continue;
        }
        if (index >= records.size()) {
            ADD_FAILURE() << "missing signature record of " << hexFid(expected.fid);
            return index;
        }
        EXPECT_EQ(records[index].fid, expected.fid) << "record " << index;
        EXPECT_EQ(static_cast<std::uint8_t>(records[index].appendix), application.contentAppendix + 1)
            << "record " << index;
        if (application.signatureSize != 0) {
            EXPECT_EQ(records[index].value.size(), application.signatureSize) << "signature of " << hexFid(expected.fid);
        }
        EXPECT_TRUE(application.verifies(application.publicKeyDer, content, records[index].value))
            << "signature of " << hexFid(expected.fid);
        ++index;
    }
    return index;
}

} // namespace

void expectDownloadOf(const Bytes& file, const simcard::SimulatedDriverCard& card,
                      const std::vector<DownloadedFile>& files, const std::vector<DownloadedFile>& g2Files)
{
    const auto records = ddd::parseDownloadFile(file);
    std::size_t index = expectRecordsOf(records, 0, card, files,
                                        {0x00, &simcard::SimulatedDriverCard::fileContent, card.publicKeyDer(),
                                         &signatureVerifies, 128});
    if (!g2Files.empty()) {
        index = expectRecordsOf(records, index, card, g2Files,
                                {0x02, &simcard::SimulatedDriverCard::g2FileContent, card.g2PublicKeyDer(),
                                 &g2SignatureVerifies, 0});
    }
    EXPECT_EQ(records.size(), index) << "records beyond the expected ones";
}

std::string downloadingLines(const simcard::SimulatedDriverCard& card)
{
    return expected::firstApplicationLines(card);
}

} // namespace testsupport
