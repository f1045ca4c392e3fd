/*
 * Keeps at most one log file open in append mode and writes one hex line per exchange; choosing
 * the same path again keeps the file, and an empty path closes it.
 */
#include "ApduLog.h"

#include "Hex.h"

namespace vreader {

void ApduLog::useFile(const std::string& newPath)
{
    if (newPath == path)
        return;
    path = newPath;
    file.close();
    if (!path.empty())
        file.open(path, std::ios::out | std::ios::app);
}

void ApduLog::record(const simcard::Bytes& command, const simcard::Bytes& answer)
{
    if (!file.is_open())
        return;
    file << testhex::toHex(command) << ' ' << testhex::toHex(answer) << std::endl;
}

} // namespace vreader
