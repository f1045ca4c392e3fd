/*
 * Runs each check on one downloaded file and collects the findings in a single report. The order
 * matters: structure first, then sizes and one-card consistency, then each generation's chain, and
 * finally the signatures, which need the card keys the chains yield.
 */
#include "verifier/verifyDownload.h"

#include "CardIdentity.h"
#include "KnownSignatures.h"
#include "OpenSslStart.h"
#include "Gen1Chain.h"
#include "FileSizes.h"
#include "Gen2Chain.h"
#include "OneCard.h"
#include "Records.h"
#include "RootStore.h"
#include "SignedFiles.h"
#include "Structure.h"

#include <algorithm>

namespace merlocard::verifier {

Report verifyDownload(std::span<const std::uint8_t> file, const Roots& roots)
{
    return verifyDownload(file, roots, EarlySignatures());
}

Report verifyDownload(std::span<const std::uint8_t> file, const Roots& roots, const EarlySignatures& early)
{
    openssl::start();
    const std::vector<Record> records = readRecords(file);
    Report report;
    const Contents contents(records, report.failures);
    checkFileSizes(contents, report);
    checkOneCard(contents, report);
    const std::optional<RsaKey> gen1Key = gen1CardKey(contents, roots.store(), report);
    // The second-generation chain is followed only when some record belongs to it.
    const std::optional<EcKey> gen2Key =
        contents.hasGen2() ? gen2CardSignKey(contents, roots.store(), report) : std::nullopt;
    checkSignedFiles(contents, gen1Key, gen2Key, early.known(), report);
    // A stable sort groups the failures by application and keeps each group in the order the
    // checks found them.
    std::ranges::stable_sort(report.failures, {}, &Failure::application);
    report.generation = generationOf(contents);
    report.identity = cardIdentityOf(contents);
    return report;
}

} // namespace merlocard::verifier
