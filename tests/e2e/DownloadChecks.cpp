#include "DownloadChecks.h"

#include "ExpectedDownload.h"
#include "Hex.h"
#include "Paths.h"
#include "ddd/DownloadFile.h"
#include "ddd/RootKey.h"
#include "ddd/Verification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

namespace e2e {
namespace {

void expectRecordsOfCard(const std::vector<ddd::Record>& records, const simcard::SimulatedDriverCard& card,
                         bool withIccAndIc)
{
    const auto layout = expectedRecordLayout(withIccAndIc);
    ASSERT_EQ(records.size(), layout.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i) + " of file " + testhex::toHex({static_cast<std::uint8_t>(layout[i].fid >> 8),
                                                                       static_cast<std::uint8_t>(layout[i].fid)}));
        EXPECT_EQ(records[i].fid, layout[i].fid);
        EXPECT_EQ(records[i].appendix, layout[i].appendix);
        if (layout[i].appendix == ddd::Appendix::DATA)
            EXPECT_TRUE(records[i].value == card.fileContent(layout[i].fid)) << "content differs from the card's file";
        else
            EXPECT_EQ(records[i].value.size(), 128u);
    }
}

void expectEverySignatureValid(const std::vector<ddd::Record>& records)
{
    const auto verification = ddd::verifyDownload(records, ddd::readRootKeyFile(paths::ROOT_PUBLIC_KEY));
    EXPECT_TRUE(verification.chainValid()) << verification.chainError;
    const auto signatures = std::count_if(records.begin(), records.end(),
                                          [](const auto& r) { return r.appendix == ddd::Appendix::SIGNATURE; });
    const auto valid = std::count(verification.signatureValid.begin(), verification.signatureValid.end(),
                                  std::optional<bool>(true));
    EXPECT_EQ(signatures, 10);
    EXPECT_EQ(valid, signatures);
}

} // namespace

void expectCompleteDownloadOf(const std::vector<std::uint8_t>& file, const simcard::SimulatedDriverCard& card,
                              bool withIccAndIc)
{
    std::vector<ddd::Record> records;
    try {
        records = ddd::parseDownloadFile(file);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a download file: " << e.what();
        return;
    }
    expectRecordsOfCard(records, card, withIccAndIc);
    expectEverySignatureValid(records);
}

} // namespace e2e
