#include "ApduLog.h"

namespace vreader {
namespace {

void writeHex(std::ostream& out, const simcard::Bytes& bytes)
{
    constexpr char digits[] = "0123456789abcdef";
    for (const auto byte : bytes)
        out << digits[byte >> 4] << digits[byte & 0x0F];
}

} // namespace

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
    writeHex(file, command);
    file << ' ';
    writeHex(file, answer);
    file << std::endl;
}

} // namespace vreader
