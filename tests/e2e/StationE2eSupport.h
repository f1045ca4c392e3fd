#pragma once

#include "DaemonTest.h"
#include "Hex.h"
#include "SimulatedDriverCard.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Running the station (--watch) against a private pcscd, with a different driver in each reader.
namespace e2e {

inline const std::string LINE_TIME = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z ";

// The virtual reader of that index, whatever slot number pcscd gives it.
inline std::string readerPattern(std::size_t reader)
{
    return "Virtual Reader " + std::to_string(reader) + " [0-9]{2} 00";
}

// Each driver's own card number: "D", the surname, zeros, then the renewal index 1; 16 characters.
inline std::string cardNumberOf(const std::string& surname)
{
    std::string number = "D" + surname;
    number.resize(15, '0');
    return number + "1";
}

// The card of a driver called `surname` (ASCII, at most 14 letters), in or out of the reader, with further
// control lines.
inline std::string driverCard(const std::string& surname, bool inserted = true,
                              const std::vector<std::string>& more = {})
{
    std::string text = "surname = 1 " + testhex::toHex(std::vector<std::uint8_t>(surname.begin(), surname.end()))
        + "\ncard-number = " + cardNumberOf(surname) + "\ncard = " + (inserted ? "inserted" : "absent") + "\n";
    for (const auto& line : more)
        text += line + "\n";
    return text;
}

// The same card as the virtual reader simulates it, for checking its downloads.
inline simcard::SimulatedDriverCard simulatedDriver(const std::string& surname)
{
    simcard::Options options;
    options.surname = simcard::HolderName{1, std::vector<std::uint8_t>(surname.begin(), surname.end())};
    options.cardNumber = cardNumberOf(surname);
    return simcard::SimulatedDriverCard(std::move(options));
}

inline std::unique_ptr<RunningProcess> startStation(const PrivateDaemon& daemon,
                                                    const std::filesystem::path& downloads,
                                                    const std::vector<std::string>& more = {})
{
    std::vector<std::string> argv = paths::toolWithTestRoots();
    argv.insert(argv.end(), {"--watch", "--output", downloads.string()});
    argv.insert(argv.end(), more.begin(), more.end());
    return std::make_unique<RunningProcess>(
        ProcessOptions{argv, downloads.parent_path(), daemon.clientEnvironment(), std::chrono::seconds(600)});
}

// The reader's name as the station's lines give it.
inline std::string readerNameIn(const std::string& line)
{
    constexpr std::size_t START = sizeof "2026-12-13T04:47:36Z"; // the time and its space
    return line.substr(START, line.find(": ") - START);
}

} // namespace e2e
