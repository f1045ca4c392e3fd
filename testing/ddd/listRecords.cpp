// ddd-records FILE [ROOTKEY [G2ROOTCERT ...]]: lists the records of a card download
// file and, given the root key, checks the certificate chain and every signature.
// A file with second-generation records also has their chain checked against the
// G2 root certificates given, at the current time, and their signatures.
// Exit status 0 only when the file parses and everything checked holds.

#include "BinaryFile.h"
#include "DownloadFile.h"
#include "Gen2TrustAnchor.h"
#include "RootKey.h"
#include "Verification.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Exit statuses: 0 when everything checked holds, 1 when the file is malformed or a check fails,
// and 2 for a usage error or any other error.
constexpr int OK = 0;
constexpr int NOT_VALID = 1;
constexpr int USAGE = 2;

// Six lowercase hex digits, four for the file identifier and two for the appendix; identifier
// 0x0501 with appendix 1 gives 050101. Seven chars leave room for the terminator.
std::string tagText(const ddd::Record& record)
{
    std::array<char, 7> text{};
    std::snprintf(text.data(), text.size(), "%04x%02x", record.fid, static_cast<unsigned>(record.appendix));
    return text.data();
}

// Prints the identifier, the kind and the value size, then valid or INVALID only when a verdict
// was given.
void printRecord(const ddd::Record& record, const std::optional<bool>& signatureValid)
{
    const bool isSignature =
        record.appendix == ddd::Appendix::SIGNATURE || record.appendix == ddd::Appendix::GEN2_SIGNATURE;
    std::cout << tagText(record) << ' ' << (isSignature ? "signature" : "data") << ' ' << record.value.size();
    if (signatureValid) {
        std::cout << ' ' << (*signatureValid ? "valid" : "INVALID");
    }
    std::cout << '\n';
}

std::string chainText(bool valid, const std::string& error)
{
    return valid ? "valid" : "INVALID: " + error;
}

// Each anchor file must pass as a self-signed root; the first one that fails throws and ends the
// run with status 2.
ddd::Gen2Trust gen2Trust(const std::vector<std::string>& anchorPaths)
{
    ddd::Gen2Trust trust;
    for (const auto& path : anchorPaths) {
        trust.anchors.push_back(ddd::readGen2TrustAnchorFile(path));
    }
    return trust;
}

int listRecords(const std::string& downloadPath, const std::optional<std::string>& rootKeyPath,
                const std::vector<std::string>& anchorPaths)
{
    const auto records = ddd::parseDownloadFile(ddd::readBinaryFile(downloadPath));
    // Without a root key nothing is verified, and the listing alone succeeds.
    if (!rootKeyPath) {
        for (const auto& record : records) {
            printRecord(record, std::nullopt);
        }
        return OK;
    }
    // Anchors are read only here, so anchor paths are ignored when no root key is given; the
    // reference time is the Gen2Trust default, the current time.
    const auto verification = ddd::verifyDownload(records, ddd::readRootKeyFile(*rootKeyPath), gen2Trust(anchorPaths));
    for (std::size_t index = 0; index < records.size(); ++index) {
        printRecord(records[index], verification.signatureValid[index]);
    }
    std::cout << "certificate chain: " << chainText(verification.chainValid(), verification.chainError) << '\n';
    if (verification.hasGen2Block) {
        std::cout << "G2 certificate chain: " << chainText(verification.gen2ChainValid(), verification.gen2ChainError)
                  << '\n';
    }
    // All signatures and both chains must hold; a file without second-generation records is judged
    // on the first generation alone.
    return verification.allValid() ? OK : NOT_VALID;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: ddd-records FILE [ROOTKEY [G2ROOTCERT ...]]\n";
        return USAGE;
    }
    try {
        // Anchor paths start at argv[3]; std::min keeps the range empty, argv + 2 to argv + 2,
        // when only FILE is given.
        return listRecords(argv[1], argc >= 3 ? std::optional<std::string>(argv[2]) : std::nullopt,
                           std::vector<std::string>(argv + std::min(argc, 3), argv + argc));
    } catch (const ddd::MalformedFile& error) {
        std::cerr << "ddd-records: " << error.what() << '\n';
        return NOT_VALID;
    } catch (const std::exception& error) {
        std::cerr << "ddd-records: " << error.what() << '\n';
        return USAGE;
    }
}
