#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// Commands in lowercase hex, in the order the card received them.
using Commands = std::vector<std::string>;

// How the commands of a download begin.
namespace command {
inline const std::string SELECT_ACTIVITIES = "00a4020c020504";
inline const std::string SELECT_TACHOGRAPH = "00a4040c06ff544143484f";
inline const std::string SELECT_TACHOGRAPH_G2 = "00a4040c06ff534d524454";
inline const std::string SELECT_CARD_DOWNLOAD = "00a4020c02050e";
inline const std::string COMPUTE_SIGNATURE = "002a9e9a80";
inline const std::string READ_BINARY = "00b0";
inline const std::string UPDATE_BINARY = "00d6";
} // namespace command

// The commands the card answered, from a virtual reader's APDU log.
Commands commandsOf(const std::filesystem::path& apduLog);

// A complete download of a fresh simulated card through its own private
// daemon: what the card received and the file the tool wrote.
struct Recording {
    Commands commands;
    std::vector<std::uint8_t> download;
};

// `control` holds further lines of the reader's control file, such as the card's profile.
// Throws std::runtime_error when the download does not complete.
Recording recordCompleteDownload(const std::string& control = "");

// Index of the n-th (1-based) command starting with the prefix, from index
// `from` on; the number of commands when there is none.
std::size_t nthCommand(const Commands& commands, const std::string& prefix, std::size_t n, std::size_t from = 0);

// Where the tool tells the card of the download: from here on the new file is in place.
std::size_t firstCommandOfTheTimeUpdate(const Commands& commands);

} // namespace e2e
