/*
 * Checks how download files are named. The stem joins C, the UTC minute, the given name's initial,
 * the surname and the card number; the last three are cut down to ASCII letters, digits and
 * hyphens. Numbered names add _n, and kept names add the time to the second.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "storage/DownloadFileNames.h"

namespace {

using namespace std::chrono;

// 2026-03-09 07:05:59 UTC
const system_clock::time_point MORNING{seconds(1773039959)};

TEST(DownloadFileStem, CarriesUtcTimeInitialSurnameAndCardNumber)
{
    EXPECT_EQ(downloadFileStem("ERIKA MARIA", "MUSTERMANN", "DF00000000012301", MORNING),
              "C_20260309_0705_E_MUSTERMANN_DF00000000012301");
}

TEST(DownloadFileStem, KeepsOnlyAsciiLettersDigitsAndHyphensOfSurnameAndCardNumber)
{
    // The slash and dots go, so the surname cannot reach outside the directory; the card number's
    // space and trailing NUL bytes are dropped as well.
    EXPECT_EQ(downloadFileStem("jan", "de Vries-M\xDCller/../x", std::string("NL-12 34\0\0", 10), MORNING),
              "C_20260309_0705_j_deVries-Mllerx_NL-1234");
}

TEST(DownloadFileStem, LeavesTheInitialOutWhenItIsNoAsciiLetterOrDigit)
{
    // An initial that is no ASCII letter or digit leaves its field empty, but the underscores
    // stay, so the fields keep their places.
    EXPECT_EQ(downloadFileStem("\xA3UKASZ", "NOWAK", "PL1", MORNING), "C_20260309_0705__NOWAK_PL1");
    EXPECT_EQ(downloadFileStem("", "NOWAK", "PL1", MORNING), "C_20260309_0705__NOWAK_PL1");
}

TEST(DownloadFileNames, NumberTheDirectoryNameAndTheKeptName)
{
    EXPECT_EQ(numberedDownloadName("C_X", 1), "C_X.ddd");
    EXPECT_EQ(numberedDownloadName("C_X", 3), "C_X_3.ddd");
    // Number 1 adds no suffix; number 2 puts _2 after the time.
    EXPECT_EQ(keptDownloadName("./data.ddd", MORNING, 1), "./data-20260309-070559.ddd");
    EXPECT_EQ(keptDownloadName("/mnt/stick/x.ddd", MORNING, 2), "/mnt/stick/x-20260309-070559_2.ddd");
}

} // namespace
