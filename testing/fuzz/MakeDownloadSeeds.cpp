// Writes seed inputs for the download fuzz target: the answers that simulated cards give to a
// complete download, each behind its two-byte length, as the target reads them.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "DriverCard.h"
#include "PcscDouble.h"
#include "SimulatedDriverCard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs one complete download against a simulated card through the PC/SC double and records each
// answer behind its two-byte big-endian length. A two-byte answer 90 00 is recorded as 00 02 90
// 00.
Bytes recordDownload(simcard::Options options)
{
    simcard::SimulatedDriverCard card(std::move(options));
    Bytes answers;
    // Resets the double before scripting, so each recording starts from the double's fresh state.
    pcsc_double::reset();
    // Captures card and answers by reference; both outlive driverCard, which goes away before the
    // return.
    pcsc_double::script().card = [&](const Bytes& command) -> std::optional<Bytes> {
        Bytes answer = card.transmit(command);
        answers.push_back(static_cast<std::uint8_t>(answer.size() >> 8));
        answers.push_back(static_cast<std::uint8_t>(answer.size() & 0xFF));
        answers.insert(answers.end(), answer.begin(), answer.end());
        return answer;
    };
    merlocard::DownloadObserver quiet;
    merlocard::DriverCard driverCard(
        std::make_unique<zizu_rav::SmartCard>(std::make_shared<zizu_rav::Context>(), "Seed Reader", card.atr()), quiet);
    // These three calls, in this order, make up the download whose answers the seed holds.
    driverCard.downloadDriverID();
    driverCard.downloadESMData();
    driverCard.updateLastDownloadTime();
    return answers;
}

void write(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // Exits with 2 unless exactly one output directory is given.
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT_DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path directory(argv[1]);
    std::filesystem::create_directories(directory);

    // Each options value yields one seed, named after how it differs from the default card.
    simcard::Options compliant;
    simcard::Options lenient;
    lenient.selection = simcard::Selection::LENIENT;
    simcard::Options chained;
    chained.getResponseChaining = true;
    write(directory / "seed-compliant", recordDownload(compliant));
    write(directory / "seed-lenient", recordDownload(lenient));
    write(directory / "seed-get-response", recordDownload(chained));
    simcard::Options version2;
    version2.profile = simcard::Profile::G2_V2;
    write(directory / "seed-g2-version2", recordDownload(version2));
    simcard::Options version1;
    version1.profile = simcard::Profile::G2_V1;
    version1.curve = simcard::Curve::BRAINPOOL_P384;
    version1.link = simcard::LinkCertificate::PRESENT;
    version1.getResponseChaining = true;
    write(directory / "seed-g2-version1-link-chained", recordDownload(version1));
    return 0;
}
