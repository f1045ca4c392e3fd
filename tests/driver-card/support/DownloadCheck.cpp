#include "DownloadCheck.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace testsupport {

namespace {

constexpr std::size_t HEADER_SIZE = 5;

std::string hexFid(std::uint16_t fid)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", fid);
    return text;
}

} // namespace

std::vector<DownloadedFile> completeDownload(bool withMasterFiles)
{
    std::vector<DownloadedFile> files;
    if (withMasterFiles) {
        files = {{0x0002, false}, {0x0005, false}};
    }
    const std::vector<DownloadedFile> application{
        {0x0501, false}, {0xC100, false}, {0xC108, false}, {0x0520, true}, {0x0521, true},
        {0x0502, true},  {0x0503, true},  {0x0504, true},  {0x0505, true}, {0x0506, true},
        {0x0507, true},  {0x0508, true},  {0x0522, true},
    };
    files.insert(files.end(), application.begin(), application.end());
    return files;
}

std::vector<Record> splitRecords(const Bytes& file)
{
    std::vector<Record> records;
    std::size_t offset = 0;
    while (offset < file.size()) {
        if (file.size() - offset < HEADER_SIZE) {
            ADD_FAILURE() << "truncated record header at offset " << offset;
            break;
        }
        const std::size_t length = std::size_t{file[offset + 3]} << 8 | file[offset + 4];
        if (file.size() - offset - HEADER_SIZE < length) {
            ADD_FAILURE() << "record at offset " << offset << " runs past the end";
            break;
        }
        const auto value = file.begin() + static_cast<std::ptrdiff_t>(offset + HEADER_SIZE);
        records.push_back({static_cast<std::uint16_t>(file[offset] << 8 | file[offset + 1]), file[offset + 2],
                           Bytes(value, value + static_cast<std::ptrdiff_t>(length))});
        offset += HEADER_SIZE + length;
    }
    return records;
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

void expectDownloadOf(const Bytes& file, const simcard::SimulatedDriverCard& card,
                      const std::vector<DownloadedFile>& files)
{
    const auto records = splitRecords(file);
    std::size_t index = 0;
    for (const auto& expected : files) {
        const Bytes& content = card.fileContent(expected.fid);
        ASSERT_LT(index, records.size()) << "missing content record of " << hexFid(expected.fid);
        EXPECT_EQ(records[index].fid, expected.fid) << "record " << index;
        EXPECT_EQ(records[index].appendix, 0x00) << "record " << index;
        EXPECT_EQ(records[index].value, content) << "content of " << hexFid(expected.fid);
        ++index;
        if (!expected.isSigned) {
            continue;
        }
        ASSERT_LT(index, records.size()) << "missing signature record of " << hexFid(expected.fid);
        EXPECT_EQ(records[index].fid, expected.fid) << "record " << index;
        EXPECT_EQ(records[index].appendix, 0x01) << "record " << index;
        EXPECT_EQ(records[index].value.size(), 128u) << "signature of " << hexFid(expected.fid);
        EXPECT_TRUE(signatureVerifies(card.publicKeyDer(), content, records[index].value))
            << "signature of " << hexFid(expected.fid);
        ++index;
    }
    EXPECT_EQ(records.size(), index) << "records beyond the expected ones";
}

std::string downloadingLines(const simcard::SimulatedDriverCard& card)
{
    std::ostringstream lines;
    for (const auto& file : completeDownload(false)) {
        lines << "Downloading 0x" << hexFid(file.fid) << ", length: " << card.fileContent(file.fid).size()
              << ", signed: " << (file.isSigned ? 1 : 0) << "\n";
    }
    return lines.str();
}

} // namespace testsupport
