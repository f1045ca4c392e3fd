/*
 * Tests waitForStatusChange and listReaders against the PC/SC double set up with one empty reader,
 * R1. Waits that must block run on a std::async thread; the test first lets
 * pcsc_double::waitUntilWaiting confirm the thread is inside SCardGetStatusChange, then alters the
 * script through pcsc_double::change so the wake-up cannot be missed. Other tests cover
 * cancellation, a stopped or replaced service, the reader-list notification name, and listings
 * that keep the context they were given.
 */
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <typeindex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Context.h"
#include "Error.h"
#include "PcscDouble.h"
#include "listReaders.h"
#include "readerStates.h"

namespace {

using namespace std::chrono_literals;
using namespace zizu_rav;
using testing::SizeIs;

const std::vector<std::uint8_t> ATR{0x3B, 0x8F, 0x80};

// Set up before the fixture's context is established.
struct DoubleWithOneReader {
    DoubleWithOneReader()
    {
        pcsc_double::reset();
        pcsc_double::script().readers = {{"R1", SCARD_STATE_EMPTY, {}}};
    }
};

// Bases are built before members, so listing this base first is what lets the scripted reader
// exist before context is established.
class StatusChange : public testing::Test, private DoubleWithOneReader {
protected:
    void TearDown() override { pcsc_double::reset(); }

    Context context;
};

TEST_F(StatusChange, FromNothingKnownAnswersAtOnceWithTheStateTheAtrAndTheEventCount)
{
    pcsc_double::script().readers[0] = {"R1", SCARD_STATE_PRESENT, ATR};
    pcsc_double::script().readers[0].eventCount = 3;
    // A ReaderState with only a name starts as UNAWARE, which makes the call return at once; the
    // 10 s timeout goes down as 10000 ms and the event count 3 comes back in the reported state.
    const auto states = waitForStatusChange(context, {ReaderState{"R1"}}, 10s);
    ASSERT_TRUE(states);
    ASSERT_THAT(*states, SizeIs(1));
    EXPECT_TRUE(states->front().has(Reader::Status::PRESENT));
    EXPECT_EQ(states->front().eventCount(), 3);
    EXPECT_EQ(states->front().atr, ATR);
    const auto call = pcsc_double::callsOf("SCardGetStatusChange").back();
    EXPECT_EQ(call.args[1], 10000u);
    EXPECT_EQ(call.args[3], static_cast<std::uint64_t>(SCARD_STATE_UNAWARE));
}

TEST_F(StatusChange, SaysNothingWhenTheTimeRunsOutUnchanged)
{
    // A 0 ms call first learns the current state; waiting with that state then yields an empty
    // optional only after the full 100 ms.
    const auto known = waitForStatusChange(context, {ReaderState{"R1"}}, 0ms)->front();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(waitForStatusChange(context, {known}, 100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
}

TEST_F(StatusChange, PassesTheKnownStateWithoutTheChangeFlagAndWakesOnAChange)
{
    // The CHANGED bit from an earlier answer is stripped before the state goes down, so the wait
    // compares against plain EMPTY.
    ReaderState known{"R1", SCARD_STATE_EMPTY | SCARD_STATE_CHANGED};
    auto waiting = std::async(std::launch::async, [&] { return waitForStatusChange(context, {known}, 10s); });
    ASSERT_TRUE(pcsc_double::waitUntilWaiting(1, 5s));
    pcsc_double::change([](pcsc_double::Script& script) {
        script.readers[0] = {"R1", SCARD_STATE_PRESENT, ATR};
        script.readers[0].eventCount = 1;
    });
    const auto states = waiting.get();
    ASSERT_TRUE(states);
    EXPECT_TRUE(states->front().has(Reader::Status::PRESENT));
    EXPECT_EQ(pcsc_double::callsOf("SCardGetStatusChange").front().args[3],
              static_cast<std::uint64_t>(SCARD_STATE_EMPTY));
}

TEST_F(StatusChange, CancelFromAnotherThreadEndsTheWait)
{
    const auto known = waitForStatusChange(context, {ReaderState{"R1"}}, 0ms)->front();
    auto waiting = std::async(std::launch::async, [&] { return waitForStatusChange(context, {known}, 60s); });
    ASSERT_TRUE(pcsc_double::waitUntilWaiting(1, 5s));
    // Cancelling from this thread while the other blocks ends that wait with ScardCancelledError
    // after exactly one SCardCancel.
    context.cancel();
    EXPECT_THROW(waiting.get(), ScardCancelledError);
    EXPECT_EQ(pcsc_double::countOf("SCardCancel"), 1u);
}

TEST_F(StatusChange, NotificationReaderChangesWhenAReaderIsAdded)
{
    ReaderState list{READER_LIST_NOTIFICATION};
    // The notification pseudo-reader's event count moves from 1 to 2 when a reader is added.
    list = waitForStatusChange(context, {list}, 0ms)->front();
    EXPECT_EQ(list.eventCount(), 1);
    auto waiting = std::async(std::launch::async, [&] { return waitForStatusChange(context, {list}, 10s); });
    ASSERT_TRUE(pcsc_double::waitUntilWaiting(1, 5s));
    pcsc_double::change([](pcsc_double::Script& script) { script.readers.push_back({"R2", SCARD_STATE_EMPTY, {}}); });
    const auto states = waiting.get();
    ASSERT_TRUE(states);
    EXPECT_EQ(states->front().eventCount(), 2);
    EXPECT_EQ(pcsc_double::callsOf("SCardGetStatusChange").back().text, "\\\\?PnP?\\Notification\n");
}

struct ServiceCase {
    const char* name;
    pcsc_double::Service service;
    std::type_index blocked;
    std::type_index later;
};

class ServiceDuringAWait : public StatusChange, public testing::WithParamInterface<ServiceCase> {};

// pcsc-lite 1.9.9: a wait blocked when the daemon dies gets SCARD_F_COMM_ERROR, every later call
// SCARD_E_NO_SERVICE; a daemon of another version answers SCARD_E_SERVICE_STOPPED.
TEST_P(ServiceDuringAWait, EndsItWithTheServicesAnswer)
{
    const auto known = waitForStatusChange(context, {ReaderState{"R1"}}, 0ms)->front();
    auto waiting = std::async(std::launch::async, [&] { return waitForStatusChange(context, {known}, 60s); });
    ASSERT_TRUE(pcsc_double::waitUntilWaiting(1, 5s));
    pcsc_double::change([](pcsc_double::Script& script) { script.service = GetParam().service; });
    try {
        waiting.get();
        ADD_FAILURE() << "the wait ended normally";
    } catch (const ScardError& error) {
        // typeid on the caught reference gives the thrown derived class, so the exact error type
        // is checked, not just ScardError.
        EXPECT_EQ(std::type_index(typeid(error)), GetParam().blocked) << error.what();
    }
    try {
        listReaders(std::make_shared<Context>());
        ADD_FAILURE() << "a listing worked";
    } catch (const ScardError& error) {
        EXPECT_EQ(std::type_index(typeid(error)), GetParam().later) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ServiceDuringAWait,
    testing::Values(ServiceCase{"Gone", pcsc_double::Service::GONE, typeid(ScardServiceCommunicationError),
                                typeid(ScardServiceNotRunningError)},
                    ServiceCase{"OtherVersion", pcsc_double::Service::OTHER_VERSION,
                                typeid(ScardServiceStoppedError), typeid(ScardServiceStoppedError)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusChange, ContextOfADeadServiceStaysDeadWhenItComesBack)
{
    // old is established while the service runs; after the service goes and comes back it still
    // fails with ScardServiceNotRunningError, while a new context lists R1.
    const auto old = std::make_shared<Context>();
    pcsc_double::change([](pcsc_double::Script& script) { script.service = pcsc_double::Service::GONE; });
    pcsc_double::change([](pcsc_double::Script& script) { script.service = pcsc_double::Service::RUNNING; });
    EXPECT_THROW(listReaders(old), ScardServiceNotRunningError);
    EXPECT_THAT(listReaders(std::make_shared<Context>()), SizeIs(1));
}

TEST_F(StatusChange, ListingUnderAGivenContextUsesItAndKeepsIt)
{
    const auto own = std::make_shared<Context>();
    const auto readers = listReaders(own);
    ASSERT_THAT(readers, SizeIs(1));
    // Each listed reader shares the given context, its handle goes to SCardListReaders, and the
    // caller's context is not released.
    EXPECT_EQ(readers.front().ctx, own);
    EXPECT_EQ(pcsc_double::callsOf("SCardListReaders").front().args[0],
              static_cast<std::uint64_t>(own->contextHandle));
    EXPECT_EQ(pcsc_double::countOf("SCardReleaseContext"), 0u);
}

} // namespace
