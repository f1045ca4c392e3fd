#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "SimulatedDriverCard.h"

namespace testsupport {

struct ToolOutcome {
    int status;
    std::string out;
    std::string err;
    std::size_t updateBinaryCommands;
};

// Runs the whole tool in this process with the given arguments, against whatever the PC/SC test double holds,
// trusting the simulated card's test roots and no roots installed on the machine. The "Verified:" line is checked
// as expected::withVerifiedLineChecked does.
ToolOutcome runTool(const std::vector<std::string>& arguments = {});

// The same in a child process that first calls `restrict` (e.g. to drop privileges or limit file sizes),
// so that nothing it does to itself reaches the test process.
ToolOutcome runToolInChild(const std::function<void()>& restrict);

// What the tool prints for the card, built from the card's own files.
std::string expectedOut(const simcard::SimulatedDriverCard& card);
std::string expectedErrBeforeFileWrite(const simcard::SimulatedDriverCard& card);

} // namespace testsupport
