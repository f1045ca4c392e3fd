/*
 * Runs a private pcscd for a test through the pcscd-start and pcscd-stop scripts, with every file
 * it needs kept in its own scratch directory. start writes one control file and one reader
 * configuration per control text and hands the configurations to pcscd-start. Clients reach the
 * daemon through the socket named in clientEnvironment, and card-peek and pcsc-wait run as such
 * clients. The control files can be swapped while the daemon runs, and the daemon can be stopped
 * by a signal and started again. The destructor stops the daemon, then scans its log for sanitizer
 * reports.
 */
#include "PrivateDaemon.h"

#include "Paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <signal.h>
#include <sys/types.h>

namespace e2e {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // Truncating means a rewrite never leaves the tail of a longer earlier text behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Only a failed flush is checked, because it surfaces any earlier write failure as well.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::string readerConf(std::size_t index, const std::filesystem::path& control)
{
    // DEVICENAME is the control file's path, which the reader driver is given. For index 0 the
    // reader is named "Virtual Reader 0".
    return "FRIENDLYNAME \"Virtual Reader " + std::to_string(index) + "\"\n" +
           "DEVICENAME " + control.string() + "\n" +
           "LIBPATH " + paths::VIRTUAL_READER_DRIVER.string() + "\n";
}

std::map<std::string, std::string> scriptEnvironment()
{
    // PCSC_WAIT is always passed; the preload and the leak setting are added only when
    // PCSCD_PRELOAD is non-empty.
    std::map<std::string, std::string> environment{{"PCSC_WAIT", paths::PCSC_WAIT.string()}};
    if (!paths::PCSCD_PRELOAD.empty()) {
        environment["PCSCD_PRELOAD"] = paths::PCSCD_PRELOAD.string();
        // pcscd itself leaks a little at exit; the reader driver is what is under test.
        environment["ASAN_OPTIONS"] = "detect_leaks=0";
    }
    return environment;
}

} // namespace

PrivateDaemon::PrivateDaemon(const std::vector<std::string>& readerControls)
    : scratch("e2e-pcscd")
{
    // The scratch member is built in the initializer list, so its paths exist before start writes
    // into it.
    start(readerControls);
}

void PrivateDaemon::start(const std::vector<std::string>& readerControls) const
{
    // The arguments are the start script, the state directory, then one configuration path per
    // reader, in reader order.
    std::vector<std::string> argv{(paths::SCRIPTS / "pcscd-start").string(), stateDirectory().string()};
    for (std::size_t i = 0; i < readerControls.size(); ++i) {
        // The control file is written before its configuration, so it is already in place when the
        // driver opens it.
        writeFile(controlFile(i), readerControls[i]);
        const auto conf = scratch.path() / ("reader-" + std::to_string(i) + ".conf");
        writeFile(conf, readerConf(i, controlFile(i)));
        argv.push_back(conf.string());
    }
    // A non-zero exit throws with the script's standard error; the caller never gets a
    // half-started daemon.
    const auto started = runProcess({argv, scratch.path(), scriptEnvironment()});
    if (started.exitStatus != 0)
        throw std::runtime_error("pcscd-start failed (" + std::to_string(started.exitStatus) + "): " + started.err);
}

// A sanitizer report from the reader driver fails the test even when the
// client did not notice; the log also explains any other failure.
PrivateDaemon::~PrivateDaemon()
{
    // The daemon is stopped before its log is read, so the log is complete. The stop script's own
    // result is not checked.
    runProcess({{(paths::SCRIPTS / "pcscd-stop").string(), stateDirectory().string()}, scratch.path(), {}});
    const auto output = log();
    // Either marker counts as a report. Otherwise the log is printed only when the test already
    // failed.
    if (output.find("runtime error:") != std::string::npos || output.find("Sanitizer") != std::string::npos)
        ADD_FAILURE() << "sanitizer report in the daemon's log:\n" << output;
    else if (::testing::Test::HasFailure())
        std::cerr << "pcscd log:\n" << output;
}

std::filesystem::path PrivateDaemon::stateDirectory() const
{
    return scratch.path() / "daemon";
}

std::filesystem::path PrivateDaemon::controlFile(std::size_t reader) const
{
    return scratch.path() / ("control-" + std::to_string(reader));
}

std::map<std::string, std::string> PrivateDaemon::clientEnvironment() const
{
    // The socket lies under the state directory's run subdirectory, where the start script's
    // daemon is expected to listen.
    return {{"PCSCLITE_CSOCK_NAME", (stateDirectory() / "run" / "pcscd.comm").string()}};
}

void PrivateDaemon::setControl(std::size_t reader, const std::string& text) const
{
    // One staging name per reader: tests drive several readers from threads of their own.
    const auto staged = scratch.path() / ("control-" + std::to_string(reader) + ".staged");
    writeFile(staged, text);
    // rename within one directory replaces the target in one step, so the driver sees either the
    // old text or the new, never a partial one.
    std::filesystem::rename(staged, controlFile(reader));
}

std::filesystem::path PrivateDaemon::scratchFile(const std::string& name) const
{
    return scratch.path() / name;
}

std::string PrivateDaemon::log() const
{
    std::ifstream in(stateDirectory() / "pcscd.log", std::ios::binary);
    // A missing log file yields an empty string, because the failed stream gives an empty range.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProcessResult PrivateDaemon::runClient(std::vector<std::string> argv,
                                       const std::filesystem::path& workingDirectory) const
{
    return runProcess({std::move(argv), workingDirectory, clientEnvironment()});
}

namespace {

std::optional<std::uint32_t> stampOf(const ProcessResult& peek)
{
    // Any non-zero exit or any other output length gives nothing. Output that passes this check
    // but has no leading hex digit makes stoul throw.
    if (peek.exitStatus != 0 || peek.out.size() != 9)
        return std::nullopt;
    // stoul reads hex and stops at the first non-hex character, so "5f3a1b20\n" gives 0x5f3a1b20.
    return static_cast<std::uint32_t>(std::stoul(peek.out, nullptr, 16));
}

} // namespace

std::optional<std::uint32_t> PrivateDaemon::lastDownloadTime(const std::optional<std::string>& reader) const
{
    std::vector<std::string> argv{paths::CARD_PEEK.string()};
    // With no reader named, card-peek gets no argument, which the header says means the only
    // reader.
    if (reader)
        argv.push_back(*reader);
    return stampOf(runClient(argv, scratch.path()));
}

std::optional<std::uint32_t> PrivateDaemon::lastG2DownloadTime() const
{
    return stampOf(runClient({paths::CARD_PEEK.string(), "g2"}, scratch.path()));
}

void PrivateDaemon::reinsertCard(std::size_t reader, const std::string& control) const
{
    const auto emptied = runClient({paths::PCSC_WAIT.string(), "card", "empty", "3000"}, scratch.path());
    // If the reader never empties, this throws and the control text is left unchanged.
    if (emptied.exitStatus != 0)
        throw std::runtime_error("the reader did not become empty: " + emptied.err);
    setControl(reader, control);
}

bool PrivateDaemon::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The log is checked before the deadline, so text already present returns true even with a
    // zero timeout.
    while (log().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// pcscd-stop finds a daemon that is already going and only waits for it.
void PrivateDaemon::stopWith(int signalNumber) const
{
    std::ifstream pidFile(stateDirectory() / "pcscd.pid");
    pid_t pid = 0;
    // A pid of zero or less is rejected, because kill with such a pid would signal a whole process
    // group instead of pcscd.
    if (!(pidFile >> pid) || pid <= 0)
        throw std::runtime_error("no pcscd pid recorded");
    if (::kill(pid, signalNumber) != 0)
        throw std::system_error(errno, std::generic_category(), "kill pcscd");
    // The stop script runs after the signal only to wait, and its failure is thrown.
    const auto stopped = runProcess({{(paths::SCRIPTS / "pcscd-stop").string(), stateDirectory().string()},
                                     scratch.path(), {}});
    if (stopped.exitStatus != 0)
        throw std::runtime_error("pcscd-stop failed: " + stopped.err);
}

void PrivateDaemon::startAgain(const std::vector<std::string>& readerControls) const
{
    // Every scratch entry whose name starts with "reader-" is removed, so only the configurations
    // written by this start remain. The control files are overwritten by start for each reader
    // given.
    for (const auto& stale : std::filesystem::directory_iterator(scratch.path())) {
        if (stale.path().filename().string().starts_with("reader-"))
            std::filesystem::remove(stale.path());
    }
    start(readerControls);
}

} // namespace e2e
