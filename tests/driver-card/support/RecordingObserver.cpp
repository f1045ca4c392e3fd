/*
 * Renders each started-file event as one line "Downloading [G2 ]0x<fid>, length: <n>, signed:
 * 0|1", in arrival order, with "G2 " only for second-generation files.
 */
#include "support/RecordingObserver.h"

#include "utils.h"

namespace testsupport {

std::string RecordingObserver::startedLines() const
{
    std::string lines;
    for (const auto& file : started) {
        lines += "Downloading ";
        lines += file.application == merlocard::Application::SECOND_GENERATION ? "G2 " : "";
        lines += "0x" + zizu_rav::bytes2hexstr(file.fid) + ", length: " + std::to_string(file.length)
            + ", signed: " + (file.isSigned ? "1" : "0") + "\n";
    }
    return lines;
}

} // namespace testsupport
