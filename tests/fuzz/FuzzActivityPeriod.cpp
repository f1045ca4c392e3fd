// The period of a driver's activity data read from arbitrary bytes: a download file's EF Driver_Activity_Data is
// not to be trusted to hold a well-formed cyclic buffer.
#include <span>

#include "FuzzInput.h"
#include "activityPeriod.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto period = merlocard::activityPeriod(std::span<const std::uint8_t>(data, size));
    if (period) {
        FUZZ_CHECK(period->oldest <= period->newest);
        FUZZ_CHECK(size >= 4 + 12);
    }
    return 0;
}
