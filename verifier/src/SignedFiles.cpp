#include "SignedFiles.h"

#include <algorithm>
#include <future>

namespace merlocard::verifier {
namespace {

// An ECDSA signature takes about ten times as long as a first-generation RSA one (some 65 against 7 us with
// OpenSSL on P-256 and RSA-1024); below this many second-generation signatures, a second thread costs more than
// it saves.
constexpr std::size_t GEN2_SIGNATURES_WORTH_A_THREAD = 4;

using Refusal = std::optional<std::string>;

Refusal sizeRefusal(const SignedFile& file, std::size_t expected)
{
    if (file.signature.size() == expected) {
        return std::nullopt;
    }
    return "signature of " + std::to_string(file.signature.size()) + " bytes, expected " + std::to_string(expected);
}

Refusal refusalUnless(bool holds)
{
    return holds ? std::nullopt : Refusal("signature does not verify");
}

// A signed file, what its check found, and whether that is still to be found out.
struct Check {
    const SignedFile* file;
    Refusal refusal;
    bool pending;
};

struct CardKeys {
    const std::optional<RsaKey>& gen1;
    const std::optional<EcKey>& gen2;
    const KnownSignatures& known;

    bool has(const SignedFile& file) const { return file.application == Application::G1 ? !!gen1 : !!gen2; }

    // What can be told without checking a signature: its size, or an outcome found early.
    Check start(const SignedFile& file) const
    {
        const std::size_t size =
            file.application == Application::G1 ? gen1->modulusSize() : gen2->curve().signatureSize();
        if (Refusal refusal = sizeRefusal(file, size)) {
            return {&file, std::move(refusal), false};
        }
        if (file.application == Application::G2) {
            if (const auto holds = known.outcome(*gen2, file.data, file.signature)) {
                return {&file, refusalUnless(*holds), false};
            }
        }
        return {&file, std::nullopt, true};
    }

    Refusal verify(const SignedFile& file) const
    {
        return refusalUnless(file.application == Application::G1 ? gen1->verifiesSha1(file.data, file.signature)
                                                                 : gen2->verifies(file.data, file.signature));
    }
};

// The signatures are most of a check's work, and each stands alone: a second thread takes every other one, as
// the PCs this runs on have two cores or more. The keys are only read, which OpenSSL allows from any thread.
void verifyPending(std::vector<Check>& checks, const CardKeys& keys)
{
    std::vector<Check*> pending;
    for (Check& check : checks) {
        if (check.pending) {
            pending.push_back(&check);
        }
    }
    const auto verifyEveryOther = [&](std::size_t first) {
        for (std::size_t index = first; index < pending.size(); index += 2) {
            pending[index]->refusal = keys.verify(*pending[index]->file);
        }
    };
    const auto gen2 = std::ranges::count_if(pending, [](const Check* check) {
        return check->file->application == Application::G2;
    });
    if (static_cast<std::size_t>(gen2) < GEN2_SIGNATURES_WORTH_A_THREAD) {
        verifyEveryOther(0);
        verifyEveryOther(1);
        return;
    }
    // The default launch policy verifies them here, at get(), when no thread can be started.
    std::future<void> odd = std::async(verifyEveryOther, 1);
    verifyEveryOther(0);
    odd.get();
}

} // namespace

void checkSignedFiles(const Contents& contents, const std::optional<RsaKey>& gen1Key,
                      const std::optional<EcKey>& gen2Key, const KnownSignatures& known, Report& report)
{
    const CardKeys keys{gen1Key, gen2Key, known};
    std::vector<Check> checks;
    for (const SignedFile& file : contents.signedFiles()) {
        if (keys.has(file)) {
            checks.push_back(keys.start(file));
        }
    }
    verifyPending(checks, keys);
    report.signaturesChecked += checks.size();
    for (const Check& check : checks) {
        if (check.refusal) {
            report.failures.push_back({check.file->application, check.file->fid, *check.refusal, {}});
        }
    }
}

} // namespace merlocard::verifier
