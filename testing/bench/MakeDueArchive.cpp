// Makes an archive of card downloads as a depot's years of downloads look, for timing --due:
//
//   make-due-archive DIR [FILES [DRIVERS]]
//
// DRIVERS drivers (default 40), half of them on first-generation cards and half on second-generation version 2
// cards, each downloaded every few days over more than a year, FILES files in all (default 2000), under the
// standard names; every tenth download failed its check (.ddd.unverified), and every eighth driver renewed
// the card half-way. Each file is a whole download of the simulated card, made through its own commands.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "CardDownload.h"
#include "storage/DownloadFileNames.h"

namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) when a short literal is put in front of a string.
std::string cardNumberOf(std::size_t driver, char renewal)
{
    std::string number(1, 'D');
    number += std::to_string(100000000000 + driver * 7919);
    number.resize(15, '0');
    number += renewal;
    return number;
}

std::string surnameOf(std::size_t driver)
{
    static const char* const NAMES[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF", "HOTEL"};
    return std::string(NAMES[driver % 8]) + std::to_string(driver);
}

Bytes downloadOf(std::size_t driver, char renewal)
{
    simcard::Options options;
    options.profile = driver % 2 ? simcard::Profile::G2_V2 : simcard::Profile::G1;
    const std::string surname = surnameOf(driver);
    options.surname = simcard::HolderName{1, Bytes(surname.begin(), surname.end())};
    options.cardNumber = cardNumberOf(driver, renewal);
    simcard::SimulatedDriverCard card(options);
    return carddownload::fileOf(carddownload::downloadRecords(card));
}

void write(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: make-due-archive DIR [FILES [DRIVERS]]\n";
        return 64;
    }
    const std::filesystem::path directory = argv[1];
    const std::size_t files = argc > 2 ? std::stoul(argv[2]) : 2000;
    const std::size_t drivers = argc > 3 ? std::stoul(argv[3]) : 40;
    const std::size_t perDriver = files / drivers;
    const auto now = floor<minutes>(system_clock::now());
    std::filesystem::create_directories(directory);
    for (std::size_t driver = 0; driver < drivers; ++driver) {
        const bool renews = driver % 8 == 0;
        const Bytes first = downloadOf(driver, '1');
        const Bytes renewed = renews ? downloadOf(driver, '2') : first;
        for (std::size_t n = 0; n < perDriver; ++n) {
            // From more than a year ago up to a few days ago, a download every 8 days or so.
            const auto made = now - days{8 * (perDriver - n) + driver % 9} - hours{driver % 11};
            const bool later = n >= perDriver / 2;
            const std::string stem =
                downloadFileStem("ERIKA", surnameOf(driver), cardNumberOf(driver, later && renews ? '2' : '1'), made);
            write(directory / (stem + (n % 10 == 9 ? ".ddd.unverified" : ".ddd")), later ? renewed : first);
        }
    }
    std::cout << drivers * perDriver << " files in " << directory.string() << '\n';
    return 0;
}
