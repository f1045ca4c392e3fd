/*
 * Checks listReaders against the PC/SC double. It establishes one context, asks SCardListReaders
 * for the buffer size and then fills the buffer. It queries all reader states with one
 * SCardGetStatusChange and returns Reader values that share the context. The context is released
 * when the last Reader holding it goes, or before returning when nothing is listed or a later step
 * fails. Tests script readers, results and a hook that runs before each listing call, then inspect
 * the recorded calls.
 */
#include <functional>
#include <ostream>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Error.h"
#include "PcscDouble.h"
#include "listReaders.h"

namespace {

using namespace zizu_rav;
using testing::MatchesRegex;
using testing::StartsWith;

class ListReaders : public testing::Test {
protected:
    void SetUp() override { pcsc_double::reset(); }
};

// With no readers the list is empty, and the context is released before listReaders returns, as
// the last recorded call on handle 0x1001.
TEST_F(ListReaders, NoReadersGivesAnEmptyListAndReleasesTheContextBeforeReturning)
{
    const auto readers = listReaders();
    EXPECT_TRUE(readers.empty());
    ASSERT_EQ(pcsc_double::countOf("SCardReleaseContext"), 1u);
    EXPECT_EQ(pcsc_double::calls().back().function, "SCardReleaseContext");
    EXPECT_EQ(pcsc_double::calls().back().args[0], 0x1001u);
}

TEST_F(ListReaders, MultiStringStartingWithNulMakesNoStatusQuery)
{
    // A multi-string that starts with NUL counts as no readers, so no status query is made.
    pcsc_double::script().readerMultiString = std::string("\0\0", 2);
    EXPECT_TRUE(listReaders().empty());
    EXPECT_EQ(pcsc_double::countOf("SCardGetStatusChange"), 0u);
}

TEST_F(ListReaders, TwoReadersInTheServiceOrderShareOneContext)
{
    pcsc_double::script().readers = {{"Reader B 01", SCARD_STATE_PRESENT | SCARD_STATE_INUSE, {0x3B, 0x02, 0x14}},
                                     {"Reader A 00", SCARD_STATE_EMPTY, {}}};
    auto readers = listReaders();
    ASSERT_EQ(readers.size(), 2u);
    EXPECT_EQ(readers[0].name, "Reader B 01");
    EXPECT_EQ(readers[1].name, "Reader A 00");
    EXPECT_EQ(readers[0].cardAtr, (std::vector<std::uint8_t>{0x3B, 0x02, 0x14}));
    EXPECT_EQ(readers[0].statusString(), "PRESENT,INUSE");
    // Both readers point to the same context object.
    EXPECT_EQ(readers[0].ctx, readers[1].ctx);

    const Reader survivor = readers[1];
    // Clearing the list leaves the copied Reader holding the context, so the context is not
    // released yet.
    readers.clear();
    EXPECT_EQ(pcsc_double::countOf("SCardReleaseContext"), 0u);
    EXPECT_EQ(survivor.ctx->contextHandle, 0x1001);
}

TEST_F(ListReaders, ContextIsReleasedWhenTheLastReaderGoes)
{
    pcsc_double::script().readers = {{"R", SCARD_STATE_EMPTY, {}}};
    {
        // The context lives as long as the returned readers do, and leaving this scope releases it
        // once.
        const auto readers = listReaders();
        EXPECT_EQ(pcsc_double::countOf("SCardReleaseContext"), 0u);
    }
    EXPECT_EQ(pcsc_double::countOf("SCardReleaseContext"), 1u);
}

TEST_F(ListReaders, ReaderWithoutCardHasNoAtrAndIsEmpty)
{
    pcsc_double::script().readers = {{"R", SCARD_STATE_EMPTY, {}}};
    const auto readers = listReaders();
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_TRUE(readers[0].cardAtr.empty());
    EXPECT_TRUE(readers[0].status.test(Reader::Status::EMPTY));
    EXPECT_FALSE(readers[0].status.test(Reader::Status::PRESENT));
}

TEST_F(ListReaders, AsksForSizeThenFillsThenQueriesStatesAtOnce)
{
    pcsc_double::script().readers = {{"R1", SCARD_STATE_EMPTY, {}}, {"R2", SCARD_STATE_EMPTY, {}}};
    listReaders();
    const auto list = pcsc_double::callsOf("SCardListReaders");
    ASSERT_EQ(list.size(), 2u);
    // The first call passes no buffer and length 0 to learn the size. The second passes a 7-byte
    // buffer for R1\0R2\0\0 and no group list.
    EXPECT_EQ(list[0].args, (std::vector<std::uint64_t>{0x1001, 0, 0, 0}));
    EXPECT_EQ(list[1].args[1], 0u);             // no group list
    EXPECT_NE(list[1].args[2], 0u);             // a buffer
    EXPECT_EQ(list[1].args[3], 7u);             // "R1\0R2\0\0"
    const auto status = pcsc_double::callsOf("SCardGetStatusChange");
    ASSERT_EQ(status.size(), 1u);
    // One status query covers both readers, each starting from SCARD_STATE_UNAWARE.
    EXPECT_EQ(status[0].args, (std::vector<std::uint64_t>{0x1001, 0, 2, SCARD_STATE_UNAWARE, SCARD_STATE_UNAWARE}));
    EXPECT_EQ(status[0].text, "R1\nR2\n");
    const auto establish = pcsc_double::callsOf("SCardEstablishContext");
    ASSERT_EQ(establish.size(), 1u);
    // The context is established with user scope and both reserved arguments null.
    EXPECT_EQ(establish[0].args[0], static_cast<std::uint64_t>(SCARD_SCOPE_USER));
    EXPECT_EQ(establish[0].args[1], 0u);
    EXPECT_EQ(establish[0].args[2], 0u);
}

TEST_F(ListReaders, ReaderVanishingBeforeTheStatusQueryGivesAnEmptyList)
{
    pcsc_double::script().readers = {{"R", SCARD_STATE_EMPTY, {}}};
    // SCARD_E_READER_UNAVAILABLE from the status query yields an empty list rather than an
    // exception.
    pcsc_double::script().nextResults["SCardGetStatusChange"] = {SCARD_E_READER_UNAVAILABLE};
    EXPECT_TRUE(listReaders().empty());
}

// contextReleases is 0 when establishing the context fails and 1 when a later call fails after the
// context exists.
struct ListingFailure {
    std::string name;
    std::function<void(pcsc_double::Script&)> arrange;
    std::type_index type;
    std::string message; // a regular expression for the whole message
    std::size_t contextReleases;
};

// Names the case in failure messages.
void PrintTo(const ListingFailure& c, std::ostream* os)
{
    *os << c.name;
}

class FailedListing : public testing::TestWithParam<ListingFailure> {};

TEST_P(FailedListing, PropagatesWithItsTypeAndTheCallNamed)
{
    pcsc_double::reset();
    // Each case changes the freshly reset script before listReaders runs.
    GetParam().arrange(pcsc_double::script());
    try {
        listReaders();
        ADD_FAILURE() << "no exception";
    } catch (const ScardError& error) {
        // Compares the dynamic type by name, so a subclass such as ScardServiceNotRunningError
        // does not pass for plain ScardError.
        EXPECT_EQ(std::string(typeid(error).name()), GetParam().type.name());
        EXPECT_THAT(error.what(), MatchesRegex(GetParam().message));
    }
    EXPECT_EQ(pcsc_double::countOf("SCardReleaseContext"), GetParam().contextReleases);
}

void oneReader(pcsc_double::Script& script)
{
    script.readers = {{"R", SCARD_STATE_EMPTY, {}}};
}

// A success result with a context handle of 0 is still an error, and in ListingFails
// SCardListReaders fails only on its second call, the one that fills the buffer.
INSTANTIATE_TEST_SUITE_P(
    Causes, FailedListing,
    testing::Values(
        ListingFailure{"ServiceNotRunning",
                       [](pcsc_double::Script& script) { script.establishResult = SCARD_E_NO_SERVICE; },
                       typeid(ScardServiceNotRunningError),
                       "SCardEstablishContext returned 0x8010001d in src/Context\\.cpp:[0-9]+:Context", 0},
        ListingFailure{"NullContextHandle", [](pcsc_double::Script& script) { script.contextHandle = 0; },
                       typeid(ScardError),
                       "Context:SCardEstablishContext: service unavailable \\(null context handle\\) "
                       "in src/Context\\.cpp:[0-9]+:Context",
                       0},
        ListingFailure{"ListingFails",
                       [](pcsc_double::Script& script) {
                           oneReader(script);
                           script.nextResults["SCardListReaders"] = {SCARD_S_SUCCESS, SCARD_E_NO_MEMORY};
                       },
                       typeid(ScardError),
                       "SCardListReaders returned 0x80100006 in src/listReaders\\.cpp:[0-9]+:updateReaderNamesBuffer",
                       1},
        ListingFailure{"StatusQueryFails",
                       [](pcsc_double::Script& script) {
                           oneReader(script);
                           script.nextResults["SCardGetStatusChange"] = {SCARD_E_NO_SERVICE};
                       },
                       typeid(ScardServiceNotRunningError),
                       "SCardGetStatusChange returned 0x8010001d in src/readerStates\\.cpp:[0-9]+:getReaderStates", 1}),
    [](const testing::TestParamInfo<ListingFailure>& info) { return info.param.name; });

TEST_F(ListReaders, ReaderPluggedInBetweenSizeAndFillIsListed)
{
    pcsc_double::script().readers = {{"R1", SCARD_STATE_EMPTY, {}}};
    int listings = 0;
    // Listing calls are counted: call 1 asks for the size and call 2 fills the buffer, so the new
    // reader appears between them.
    pcsc_double::script().beforeReaderListing = [&](pcsc_double::Script& script) {
        if (++listings == 2) {
            script.readers.emplace_back("R2 plugged in", SCARD_STATE_EMPTY);
        }
    };
    const auto readers = listReaders();
    ASSERT_EQ(readers.size(), 2u);
    EXPECT_EQ(readers[0].name, "R1");
    EXPECT_EQ(readers[1].name, "R2 plugged in");
    // The reader added between size and fill makes listReaders start over, which gives four
    // SCardListReaders calls in all and both readers in the result.
    EXPECT_EQ(pcsc_double::countOf("SCardListReaders"), 4u);
}

TEST_F(ListReaders, ListThatKeepsGrowingEndsTheListingAfterFiveAttempts)
{
    pcsc_double::script().readers = {{"R1", SCARD_STATE_EMPTY, {}}};
    int listings = 0;
    pcsc_double::script().beforeReaderListing = [&](pcsc_double::Script& script) {
        // Every second call is a fill, and each fill sees one more reader than its size call did.
        if (++listings % 2 == 0) {
            // Appended, not prefixed: GCC 12 at -O2 takes "R" + a string for an overlapping copy (-Wrestrict).
            std::string name(1, 'R');
            name += std::to_string(script.readers.size() + 1);
            script.readers.emplace_back(name, SCARD_STATE_EMPTY);
        }
    };
    EXPECT_THAT([] { listReaders(); }, testing::ThrowsMessage<ScardError>(
                                           StartsWith("SCardListReaders returned 0x80100008 in src/listReaders.cpp:")));
    // Five attempts of size plus fill make ten calls before the last SCardListReaders error
    // propagates as ScardError, and the context is still released once.
    EXPECT_EQ(pcsc_double::countOf("SCardListReaders"), 10u);
    EXPECT_EQ(pcsc_double::countOf("SCardReleaseContext"), 1u);
}

TEST_F(ListReaders, AtrLengthBeyondTheRecordIsCutToTheRecord)
{
    // The state reports an ATR length of 4000 for a 33-byte ATR, and the result is capped at
    // MAX_ATR_SIZE.
    pcsc_double::script().readers = {{"R", SCARD_STATE_PRESENT, std::vector<std::uint8_t>(33, 0x3B), 4000}};
    const auto readers = listReaders();
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_EQ(readers[0].cardAtr.size(), static_cast<std::size_t>(MAX_ATR_SIZE));
}

TEST_F(ListReaders, UnterminatedMultiStringKeepsItsLastName)
{
    pcsc_double::script().readers = {{"R1", SCARD_STATE_EMPTY, {}}, {"R2", SCARD_STATE_EMPTY, {}}};
    // The scripted multi-string lacks its closing NULs, yet the last name is still read as R2.
    pcsc_double::script().readerMultiString = std::string("R1\0R2", 5);
    const auto readers = listReaders();
    ASSERT_EQ(readers.size(), 2u);
    EXPECT_EQ(readers[1].name, "R2");
}

} // namespace
