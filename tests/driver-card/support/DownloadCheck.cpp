/*
 * Builds the list of files a complete download should hold and checks a download file against the
 * simulated card's own files, record by record. expectDownloadOf parses the file once and walks
 * the first-generation files, then any second-generation files, with one shared record index, so
 * the second walk starts where the first stopped. An ApplicationRecords value supplies each
 * application's content getter, public key, verifier, content appendix and signature size. Each
 * signed file must be followed by a signature record whose appendix is one above the content
 * appendix. All outcomes are reported as gtest failures, not as return values.
 */
#include "DownloadCheck.h"

#include "VerifyingKey.h"

#include <gtest/gtest.h>

namespace testsupport {

std::vector<DownloadedFile> completeDownload(bool withMasterFiles)
{
    // Master files, when asked for, come before the first application's files.
    std::vector<DownloadedFile> files = withMasterFiles ? expected::masterFiles() : std::vector<DownloadedFile>{};
    const auto application = expected::firstApplicationFiles();
    files.insert(files.end(), application.begin(), application.end());
    return files;
}

namespace {

bool rsaSignatureVerifies(const Bytes& publicKeyDer, const Bytes& content, const Bytes& signature)
{
    // The RSA key is read from DER and checks a SHA-1 signature over the file content.
    return openssl::VerifyingKey::fromDer(publicKeyDer).verifiesRsaSha1(content, signature);
}

bool ecdsaSignatureVerifies(const Bytes& publicKeyDer, const Bytes& content, const Bytes& signature)
{
    const auto key = openssl::VerifyingKey::fromDer(publicKeyDer);
    // The digest comes from the key itself instead of being fixed here.
    return key.verifiesEcdsa(key.ecdsaDigest(), content, signature);
}

// The records of one application's files from `index` on; returns the index after them.
struct ApplicationRecords {
    std::uint8_t contentAppendix;
    // Selects which of the card's getters holds this application's file content: fileContent for
    // the first generation, g2FileContent for the second.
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
        // Running out of records stops the walk at once and returns the current index, so the
        // caller's final size check still runs. For example, three expected records against two
        // parsed ones returns 2.
        if (index >= records.size()) {
            ADD_FAILURE() << "missing content record of " << expected::fidText(expected.fid);
            return index;
        }
        EXPECT_EQ(records[index].fid, expected.fid) << "record " << index;
        EXPECT_EQ(static_cast<std::uint8_t>(records[index].appendix), application.contentAppendix)
            << "record " << index;
        EXPECT_EQ(records[index].value, content) << "content of " << expected::fidText(expected.fid);
        ++index;
        if (!expected.isSigned) {
            continue;
        }
        if (index >= records.size()) {
            ADD_FAILURE() << "missing signature record of " << expected::fidText(expected.fid);
            return index;
        }
        EXPECT_EQ(records[index].fid, expected.fid) << "record " << index;
        // For example, appendix 0x00 content is followed by an 0x01 signature, and 0x02 content by
        // an 0x03 signature.
        EXPECT_EQ(static_cast<std::uint8_t>(records[index].appendix), application.contentAppendix + 1)
            << "record " << index;
        // The first generation passes 128. The second passes 0, so its signature length is not
        // checked.
        if (application.signatureSize != 0) {
            EXPECT_EQ(records[index].value.size(), application.signatureSize) << "signature of " << expected::fidText(expected.fid);
        }
        EXPECT_TRUE(application.verifies(application.publicKeyDer, content, records[index].value))
            << "signature of " << expected::fidText(expected.fid);
        ++index;
    }
    return index;
}

} // namespace

void expectDownloadOf(const Bytes& file, const simcard::SimulatedDriverCard& card,
                      const std::vector<DownloadedFile>& files, const std::vector<DownloadedFile>& g2Files)
{
    const auto records = ddd::parseDownloadFile(file);
    // First-generation records start at index 0.
    std::size_t index = expectRecordsOf(records, 0, card, files,
                                        {0x00, &simcard::SimulatedDriverCard::fileContent, card.publicKeyDer(),
                                         &rsaSignatureVerifies, 128});
    // With no second-generation files the second walk is skipped, and any second-generation
    // records count as extra.
    if (!g2Files.empty()) {
        index = expectRecordsOf(records, index, card, g2Files,
                                {0x02, &simcard::SimulatedDriverCard::g2FileContent, card.g2PublicKeyDer(),
                                 &ecdsaSignatureVerifies, 0});
    }
    // Catches trailing records. For example, five parsed records with four consumed fails here.
    EXPECT_EQ(records.size(), index) << "records beyond the expected ones";
}

std::string downloadingLines(const simcard::SimulatedDriverCard& card)
{
    return expected::firstApplicationLines(card);
}

} // namespace testsupport
