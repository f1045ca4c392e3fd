#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "UmaskOverride.h"
#include "storage/newFileMode.h"

namespace {

using testsupport::currentUmask;
using testsupport::UmaskOverride;

TEST(NewFileMode, FollowsTheUmask)
{
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{0}}) {
        const UmaskOverride override(mask);
        EXPECT_EQ(newFileMode(), 0666 & ~mask) << std::oct << mask;
    }
}

// Two threads reading it at once must neither see nor leave another umask: each read by setting it would. Each
// reads for a while rather than a number of times, so that even threads sharing one core get interleaved.
TEST(NewFileMode, ReadFromTwoThreadsAtOnceStaysRightAndLeavesTheUmask)
{
    const UmaskOverride mask(027);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::atomic<int> wrongModes{0};
    std::latch bothReady(2);
    const auto readMany = [&] {
        bothReady.arrive_and_wait();
        while (std::chrono::steady_clock::now() < until) {
            if (newFileMode() != 0640) {
                ++wrongModes;
            }
        }
    };
    std::thread first(readMany);
    std::thread second(readMany);
    first.join();
    second.join();

    EXPECT_EQ(wrongModes, 0);
    EXPECT_EQ(currentUmask(), 027);
}

} // namespace
