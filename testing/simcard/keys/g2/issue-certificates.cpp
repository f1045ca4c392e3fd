// Issues every certificate of the second-generation test PKI from the
// committed keys and writes them beside the keys, one directory per curve.
// make-keys.sh builds and runs it: issue-certificates KEYS_G2_DIRECTORY

#include "G2Pki.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using simcard::Curve;
using simcard::EcKey;

// Reads the whole file through its stream buffer; only a failure to open is reported.
std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeBytes(const fs::path& path, const simcard::Bytes& bytes)
{
    // trunc replaces a certificate left by an earlier run instead of appending to it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // flush fails also when the preceding write failed, because the stream's error state carries
    // over.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void issueForCurve(const fs::path& keysDirectory, Curve curve)
{
    const auto& parameters = simcard::parametersOf(curve);
    const fs::path directory = keysDirectory / parameters.name;
    // Each key of a curve is read from that curve's own subdirectory, named after its parameters,
    // and is parsed with those parameters.
    const auto key = [&](const char* name) { return EcKey::fromPem(readText(directory / name), parameters); };
    const auto certificates = simcard::issueG2Certificates(
        {key("root.pem"), key("new-root.pem"), key("msca.pem"), key("card-sign.pem"), key("card-ma.pem")});
    writeBytes(directory / "root-certificate.bin", certificates.root);
    writeBytes(directory / "link-certificate.bin", certificates.link);
    writeBytes(directory / "msca-certificate.bin", certificates.msca);
    writeBytes(directory / "msca-certificate-under-new-root.bin", certificates.mscaUnderNewRoot);
    writeBytes(directory / "card-sign-certificate.bin", certificates.cardSign);
    writeBytes(directory / "card-ma-certificate.bin", certificates.cardMa);
}

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 marks wrong usage and 1 a failure while issuing; certificates of curves
    // handled before the failing one stay written.
    if (argc != 2) {
        std::cerr << "usage: issue-certificates KEYS_G2_DIRECTORY\n";
        return 2;
    }
    try {
        // The curves are issued one after another; an exception stops the loop at the failing
        // curve.
        for (const Curve curve : {Curve::NIST_P256, Curve::BRAINPOOL_P256, Curve::BRAINPOOL_P384, Curve::BRAINPOOL_P512}) {
            issueForCurve(argv[1], curve);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "issue-certificates: " << e.what() << '\n';
        return 1;
    }
}
