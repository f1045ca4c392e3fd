#pragma once

#include "SimulatedDriverCard.h"

#include <fstream>
#include <string>

namespace vreader {

// Appends every exchange with the card as one line: the command and the
// answer in lowercase hex, one space apart. Lines are flushed at once so a
// reader of the file sees every exchange of a run that has ended.
class ApduLog {
public:
    // An empty path logs nothing.
    void useFile(const std::string& path);
    void record(const simcard::Bytes& command, const simcard::Bytes& answer);

private:
    std::string path;
    std::ofstream file;
};

} // namespace vreader
