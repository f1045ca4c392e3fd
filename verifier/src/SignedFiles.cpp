#include "SignedFiles.h"

#include <future>

namespace merlocard::verifier {
namespace {

// Below this many signatures a second thread costs more than it saves.
constexpr std::size_t SIGNATURES_WORTH_A_THREAD = 4;

using Refusal = std::optional<std::string>;

Refusal gen1Refusal(const SignedFile& file, const RsaKey& key)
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

Refusal gen2Refusal(const SignedFile& file, const EcKey& key)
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

struct CardKeys {
    const std::optional<RsaKey>& gen1;
    const std::optional<EcKey>& gen2;

    bool has(const SignedFile& file) const { return file.application == Application::G1 ? !!gen1 : !!gen2; }

    Refusal refusal(const SignedFile& file) const
    {
        return file.application == Application::G1 ? gen1Refusal(file, *gen1) : gen2Refusal(file, *gen2);
    }
};

// The signatures are most of a check's work, and each stands alone: a second thread takes every other one, as
// the PCs this runs on have two cores or more. The keys are only read, which OpenSSL allows from any thread.
std::vector<Refusal> refusalsOf(const std::vector<const SignedFile*>& files, const CardKeys& keys)
{
    std::vector<Refusal> refusals(files.size());
    const auto checkEveryOther = [&](std::size_t first) {
        for (std::size_t index = first; index < files.size(); index += 2) {
            refusals[index] = keys.refusal(*files[index]);
        }
    };
    if (files.size() < SIGNATURES_WORTH_A_THREAD) {
        checkEveryOther(0);
        checkEveryOther(1);
        return refusals;
    }
    // The default launch policy checks them here, at get(), when no thread can be started.
    std::future<void> odd = std::async(checkEveryOther, 1);
    checkEveryOther(0);
    odd.get();
    return refusals;
}

} // namespace

void checkSignedFiles(const Contents& contents, const std::optional<RsaKey>& gen1Key,
                      const std::optional<EcKey>& gen2Key, Report& report)
{
    const CardKeys keys{gen1Key, gen2Key};
    std::vector<const SignedFile*> checkable;
    for (const SignedFile& file : contents.signedFiles()) {
        if (keys.has(file)) {
            checkable.push_back(&file);
        }
    }
    const std::vector<Refusal> refusals = refusalsOf(checkable, keys);
    report.signaturesChecked += checkable.size();
    for (std::size_t index = 0; index < checkable.size(); ++index) {
        if (refusals[index]) {
            report.failures.push_back({checkable[index]->application, checkable[index]->fid, *refusals[index]});
        }
    }
}

} // namespace merlocard::verifier
