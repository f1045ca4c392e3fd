/*
 * Builds the command APDUs the tests send, splits answers into data and status, and assembles a
 * whole card download from them. expectOk sends one command and turns any status other than 90 00
 * into an exception, and readWholeFile reads the selected file in chunks through it. downloadFile
 * selects one file, hashes it if it is signed, reads it, signs it and appends records in the
 * download file layout. downloadThroughApdus runs this over the master file's two files and then
 * the tachograph list in order, so the card's selection and hash state carry from one command to
 * the next. runRecordsTool runs the external tool through the shell and captures what it printed.
 */
#include "CardTestSupport.h"

#include "Hex.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace simcard::test {
namespace {

// The largest Le that fits readBinary's one-byte field; a file of 280 bytes is read as 255 bytes
// and then 25.
constexpr std::size_t CHUNK = 255;

// A signed file gets a PERFORM HASH before it is read and a signature record after its data.
struct FileToDownload {
    std::uint16_t fid;
    bool isSigned;
};

// The download order: application identification, certificates, then the driver's records.
constexpr FileToDownload TACHOGRAPH_FILES[] = {
    {0x0501, false}, {0xC100, false}, {0xC108, false}, {0x0520, true}, {0x0521, true}, {0x0502, true}, {0x0503, true},
    {0x0504, true},  {0x0505, true},  {0x0506, true},  {0x0507, true}, {0x0508, true}, {0x0522, true},
};

// The record header is the two-byte identifier, the appendix (0x00 for data, 0x01 for signature)
// and a big-endian two-byte length, followed by the value, so a value can be at most 65535 bytes.
void appendRecord(Bytes& download, std::uint16_t fid, std::uint8_t appendix, const Bytes& value)
{
    download.insert(download.end(), {static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid), appendix,
                                     static_cast<std::uint8_t>(value.size() >> 8), static_cast<std::uint8_t>(value.size())});
    download.insert(download.end(), value.begin(), value.end());
}

void downloadFile(SimulatedDriverCard& card, const FileToDownload& file, Bytes& download)
{
    // The hash is taken while the file is selected and before the read, and the signature is asked
    // for only after the data is appended, so each signature record follows its data record.
    expectOk(card, selectFile(file.fid));
    if (file.isSigned) {
        expectOk(card, performHash());
    }
    appendRecord(download, file.fid, 0x00, readWholeFile(card, fileSize(card, file.fid)));
    if (file.isSigned) {
        appendRecord(download, file.fid, 0x01, expectOk(card, computeSignature()));
    }
}

} // namespace

// Only spaces are removed; any other character goes on to bytesOfHex.
Bytes hex(std::string_view text)
{
    std::string digits(text);
    std::erase(digits, ' ');
    return testhex::bytesOfHex(digits);
}

// The status word is the last two bytes with SW1 high, so an answer ending in 90 00 gives 0x9000.
std::uint16_t statusOf(const Bytes& answer)
{
    if (answer.size() < 2) {
        throw std::invalid_argument("answer without status word");
    }
    return static_cast<std::uint16_t>(answer[answer.size() - 2] << 8 | answer.back());
}

// Expects at least two bytes; expectOk checks this through statusOf before calling it.
Bytes dataOf(const Bytes& answer)
{
    return Bytes(answer.begin(), answer.end() - 2);
}

Bytes selectTachograph()
{
    return hex("00 A4 04 0C 06 FF 54 41 43 48 4F");
}

Bytes selectFile(std::uint16_t fid)
{
    return {0x00, 0xA4, 0x02, 0x0C, 0x02, static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid)};
}

Bytes readBinary(std::uint16_t offset, std::uint8_t le)
{
    return {0x00, 0xB0, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset), le};
}

Bytes updateBinary(std::uint16_t offset, const Bytes& data)
{
    // Made at its full size: GCC 12 at -O2 misreads an insert after a five-byte vector (-Warray-bounds).
    Bytes command(5 + data.size());
    // The class byte at command[0] stays zero from the value-initialised vector.
    command[1] = 0xD6;
    command[2] = static_cast<std::uint8_t>(offset >> 8);
    command[3] = static_cast<std::uint8_t>(offset);
    command[4] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), command.begin() + 5);
    return command;
}

Bytes performHash()
{
    return hex("80 2A 90 00");
}

Bytes computeSignature()
{
    return hex("00 2A 9E 9A 80");
}

Bytes expectOk(SimulatedDriverCard& card, const Bytes& command)
{
    const Bytes answer = card.transmit(command);
    if (statusOf(answer) != 0x9000) {
        const Bytes status(answer.end() - 2, answer.end());
        throw std::runtime_error("card refused " + testhex::toHex(command) + " with " + testhex::toHex(status));
    }
    return dataOf(answer);
}

Bytes readWholeFile(SimulatedDriverCard& card, std::size_t size)
{
    Bytes content;
    for (std::size_t offset = 0; offset < size; offset += CHUNK) {
        const auto chunk = static_cast<std::uint8_t>(std::min(CHUNK, size - offset));
        const Bytes part = expectOk(card, readBinary(static_cast<std::uint16_t>(offset), chunk));
        content.insert(content.end(), part.begin(), part.end());
    }
    return content;
}

Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t length)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// Takes the size from the card's own content, so the download reads exactly the file's length.
std::uint16_t fileSize(const SimulatedDriverCard& card, std::uint16_t fid)
{
    return static_cast<std::uint16_t>(card.fileContent(fid).size());
}

Bytes downloadThroughApdus(SimulatedDriverCard& card)
{
    Bytes download;
    // The master file is selected first so that 0x0002 and 0x0005 can be read unsigned.
    expectOk(card, hex("00 A4 00 00"));
    downloadFile(card, {0x0002, false}, download);
    downloadFile(card, {0x0005, false}, download);
    // The tachograph files are selected by identifier only after their application is selected.
    expectOk(card, selectTachograph());
    for (const auto& file : TACHOGRAPH_FILES) {
        downloadFile(card, file, download);
    }
    return download;
}

RecordsToolRun runRecordsTool(const std::string& arguments, const std::filesystem::path& directory)
{
    const std::filesystem::path output = directory / "output.txt";
    // Standard error is sent to the same file, so printed holds both streams.
    const std::string command = std::string(DDD_RECORDS) + " " + arguments + " > " + output.string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(output);
    // The exit status is -1 when the process did not exit normally, for example when a signal
    // ended it.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

} // namespace simcard::test
