/*
 * Runs the download tool for tests, either in this process or in a forked child, and gathers its
 * exit status, stdout, stderr and the number of UPDATE BINARY commands sent to the PC/SC double.
 * The child applies its restriction, runs the tool the same way, and sends the outcome back
 * through a pipe in a length-prefixed text form. The parent parses that form after the child exits
 * cleanly. Expected stdout and the stderr lines before the file write are built from the simulated
 * card's own files.
 */
#include "ToolRun.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "cli/downloadTool.h"
#include "support/CardInReader.h"
#include "ExpectedFiles.h"
#include "support/ConsoleCapture.h"
#include "support/DownloadCheck.h"
#include "utils.h"

namespace testsupport {

namespace {

// Any exception in the child, from `restrict`, the run or the report, exits with this code. The
// parent treats every nonzero exit as a failure.
constexpr int CHILD_SETUP_FAILED = 99;

// Holder names without the padding, worked out word by word.
std::string nameAt(const Bytes& identification, std::size_t offset)
{
    std::string name;
    std::string word;
    for (std::size_t i = offset; i < offset + 35; ++i) {
        const char c = static_cast<char>(identification.at(i));
        if (c != ' ') {
            word += c;
            continue;
        }
        if (!word.empty()) {
            name += (name.empty() ? "" : " ") + word;
            word.clear();
        }
    }
    // A word still open at the end had no space after it and is appended here.
    return word.empty() ? name : name + (name.empty() ? "" : " ") + word;
}

void writeAll(int fd, std::string_view bytes)
{
    // Loops because write may take only part of the bytes. A result of 0 or -1 ends the report
    // with an exception.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            throw std::runtime_error("cannot report to the parent");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string readAll(int fd)
{
    std::string bytes;
    char buffer[4096];
    // Reads until end of file, which comes only once every write end is closed, the child's on
    // exit and the parent's own copy.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Three numbers and two texts, each text preceded by its length.
std::string serialised(const ToolOutcome& outcome)
{
    return std::to_string(outcome.status) + "\n" + std::to_string(outcome.updateBinaryCommands) + "\n"
        + std::to_string(outcome.out.size()) + "\n" + outcome.out + std::to_string(outcome.err.size()) + "\n"
        + outcome.err;
}

std::size_t numberLine(const std::string& bytes, std::size_t& at)
{
    const std::size_t end = bytes.find('\n', at);
    // Parses the decimal digits up to the newline, then moves `at` just past it.
    const std::size_t value = std::stoul(bytes.substr(at, end - at));
    at = end + 1;
    return value;
}

std::string text(const std::string& bytes, std::size_t& at)
{
    const std::size_t size = numberLine(bytes, at);
    std::string value = bytes.substr(at, size);
    at += size;
    return value;
}

// Reads the fields in the order serialised writes them.
ToolOutcome deserialised(const std::string& bytes)
{
    std::size_t at = 0;
    ToolOutcome outcome{};
    outcome.status = static_cast<int>(numberLine(bytes, at));
    outcome.updateBinaryCommands = numberLine(bytes, at);
    outcome.out = text(bytes, at);
    outcome.err = text(bytes, at);
    return outcome;
}

// _exit skips atexit handlers, static destructors and the flushing of stdio buffers inherited from
// the parent, so the child does nothing twice that the parent will also do.
[[noreturn]] void runAsChild(int reportFd, const std::function<void()>& restrict)
{
    try {
        restrict();
        writeAll(reportFd, serialised(runTool()));
    } catch (...) {
        ::_exit(CHILD_SETUP_FAILED);
    }
    ::_exit(0);
}

} // namespace

ToolOutcome runTool(const std::vector<std::string>& arguments)
{
    // The test roots are placed before the caller's arguments.
    std::vector<std::string> withTestRoots{"--roots", TOOL_TEST_ROOTS_DIR, "--no-system-roots"};
    withTestRoots.insert(withTestRoots.end(), arguments.begin(), arguments.end());
    ToolOutcome outcome{};
    {
        const ConsoleCapture console;
        outcome.status = runDownloadTool(withTestRoots);
        outcome.out = console.outText();
        outcome.err = expected::withVerifiedLineChecked(console.errText());
    }
    outcome.updateBinaryCommands = commandsStartingWith(UPDATE_BINARY_HEADER);
    return outcome;
}

ToolOutcome runToolInChild(const std::function<void()>& restrict)
{
    int report[2];
    if (::pipe(report) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (child == 0) {
        ::close(report[0]);
        runAsChild(report[1], restrict);
    }
    ::close(report[1]);
    const std::string bytes = readAll(report[0]);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the child running the tool failed, wait status " + std::to_string(status));
    }
    return deserialised(bytes);
}

std::string expectedOut(const simcard::SimulatedDriverCard& card)
{
    // The ATR line ends in a newline, followed by sixteen '+' characters with no newline after
    // them.
    return "merlocard::DriverCard::DriverCard(): Card's ATR: " + zizu_rav::bytes2hexstr(card.atr()) + "\n"
        + std::string(16, '+');
}

std::string expectedErrBeforeFileWrite(const simcard::SimulatedDriverCard& card)
{
    const Bytes& identification = card.fileContent(0x0520);
    // Joins the two names read from the card's 0x0520 file at offsets 66 and 102 with a comma,
    // then appends the downloading lines.
    return "Driver: " + nameAt(identification, 66) + ", " + nameAt(identification, 102) + "\n"
        + downloadingLines(card);
}

} // namespace testsupport
