// ddd-records FILE [ROOTKEY]: lists the records of a card download file and,
// given the root key, checks the certificate chain and every signature.
// Exit status 0 only when the file parses and everything checked holds.

#include "BinaryFile.h"
#include "DownloadFile.h"
#include "RootKey.h"
#include "Verification.h"

#include <array>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

namespace {

constexpr int OK = 0;
constexpr int NOT_VALID = 1;
constexpr int USAGE = 2;

std::string tagText(const ddd::Record& record)
{
    std::array<char, 7> text{};
    std::snprintf(text.data(), text.size(), "%04x%02x", record.fid, static_cast<unsigned>(record.appendix));
    return text.data();
}

void printRecord(const ddd::Record& record, const std::optional<bool>& signatureValid)
{
    const bool isSignature = record.appendix == ddd::Appendix::SIGNATURE;
    std::cout << tagText(record) << ' ' << (isSignature ? "signature" : "data") << ' ' << record.value.size();
    if (signatureValid) {
        std::cout << ' ' << (*signatureValid ? "valid" : "INVALID");
    }
    std::cout << '\n';
}

int listRecords(const std::string& downloadPath, const std::optional<std::string>& rootKeyPath)
{
    const auto records = ddd::parseDownloadFile(ddd::readBinaryFile(downloadPath));
    if (!rootKeyPath) {
        for (const auto& record : records) {
            printRecord(record, std::nullopt);
        }
        return OK;
    }
    const auto verification = ddd::verifyDownload(records, ddd::readRootKeyFile(*rootKeyPath));
    for (std::size_t index = 0; index < records.size(); ++index) {
        printRecord(records[index], verification.signatureValid[index]);
    }
    std::cout << "certificate chain: " << (verification.chainValid() ? "valid" : "INVALID: " + verification.chainError)
              << '\n';
    return verification.allValid() ? OK : NOT_VALID;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: ddd-records FILE [ROOTKEY]\n";
        return USAGE;
    }
    try {
        return listRecords(argv[1], argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt);
    } catch (const ddd::MalformedFile& error) {
        std::cerr << "ddd-records: " << error.what() << '\n';
        return NOT_VALID;
    } catch (const std::exception& error) {
        std::cerr << "ddd-records: " << error.what() << '\n';
        return USAGE;
    }
}
