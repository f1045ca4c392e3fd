#include "SignedFiles.h"

namespace merlocard::verifier {
namespace {

std::optional<std::string> gen1Refusal(const SignedFile& file, const RsaKey& key)
{
    if (file.signature.size() != key.modulusSize()) {
        return "signature of " + std::to_string(file.signature.size()) + " bytes, expected "
            + std::to_string(key.modulusSize());
    }
    if (!key.verifiesSha1(file.data, file.signature)) {
        return "signature does not verify";
    }
    return std::nullopt;
}

std::optional<std::string> gen2Refusal(const SignedFile& file, const EcKey& key)
{
    if (file.signature.size() != key.curve().signatureSize()) {
        return "signature of " + std::to_string(file.signature.size()) + " bytes, expected "
            + std::to_string(key.curve().signatureSize());
    }
    if (!key.verifies(file.data, file.signature)) {
        return "signature does not verify";
    }
    return std::nullopt;
}

} // namespace

void checkSignedFiles(const Contents& contents, const std::optional<RsaKey>& gen1Key,
                      const std::optional<EcKey>& gen2Key, Report& report)
{
    for (const SignedFile& file : contents.signedFiles()) {
        const bool gen1 = file.application == Application::G1;
        if (gen1 ? !gen1Key : !gen2Key) {
            continue;
        }
        ++report.signaturesChecked;
        if (const auto refusal = gen1 ? gen1Refusal(file, *gen1Key) : gen2Refusal(file, *gen2Key)) {
            report.failures.push_back({file.application, file.fid, *refusal});
        }
    }
}

} // namespace merlocard::verifier
