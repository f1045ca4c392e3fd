// Writes seed inputs for the verifier fuzz target: complete downloads of simulated cards, as files on disk
// hold them, and the same downloads without their large files, small enough for many executions a second
// while still reaching every chain and signature check.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "CardDownload.h"

namespace {

using Records = std::vector<carddownload::Record>;

constexpr std::size_t LARGEST_COMPACT_FILE = 300;

// Each large data record leaves with the signature record after it.
Records withoutLargeFiles(const Records& records)
{
    Records compact;
    for (std::size_t index = 0; index < records.size(); ++index) {
        const bool large = records[index].value.size() > LARGEST_COMPACT_FILE && records[index].appendix % 2 == 0;
        if (!large) {
            compact.push_back(records[index]);
        } else if (index + 1 < records.size() && records[index + 1].fid == records[index].fid) {
            ++index;
        }
    }
    return compact;
}

void write(const std::filesystem::path& path, const Records& records)
{
    const auto file = carddownload::fileOf(records);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

void writeBoth(const std::filesystem::path& directory, const std::string& name, simcard::Options options,
               carddownload::Layout layout = {})
{
    simcard::SimulatedDriverCard card(std::move(options));
    const Records records = carddownload::downloadRecords(card, layout);
    write(directory / ("seed-" + name), records);
    write(directory / ("seed-" + name + "-compact"), withoutLargeFiles(records));
}

// One card's first-generation application beside another card's second, each signed by its own card.
void writeMixed(const std::filesystem::path& directory)
{
    simcard::Options options;
    options.profile = simcard::Profile::G2_V1;
    simcard::SimulatedDriverCard first(options);
    options.cardNumber = "D000009876543201";
    simcard::SimulatedDriverCard second(options);
    Records mixed;
    for (const auto& record : carddownload::downloadRecords(first)) {
        if (record.appendix < 0x02) {
            mixed.push_back(record);
        }
    }
    for (const auto& record : carddownload::downloadRecords(second)) {
        if (record.appendix >= 0x02) {
            mixed.push_back(record);
        }
    }
    write(directory / "seed-g2-version1-mixed-cards", mixed);
    write(directory / "seed-g2-version1-mixed-cards-compact", withoutLargeFiles(mixed));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT_DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path directory(argv[1]);
    std::filesystem::create_directories(directory);

    writeBoth(directory, "g1", {});
    simcard::Options version1;
    version1.profile = simcard::Profile::G2_V1;
    version1.link = simcard::LinkCertificate::PRESENT;
    writeBoth(directory, "g2-version1-link-signed-g1-identification", version1,
              {.signGen1ApplicationIdentification = true});
    simcard::Options version2;
    version2.profile = simcard::Profile::G2_V2;
    version2.curve = simcard::Curve::BRAINPOOL_P256;
    version2.spoiledSignature = simcard::SpoiledSignature{simcard::CardApplication::TACHOGRAPH_G2, 2};
    writeBoth(directory, "g2-version2-brainpool-spoiled", version2);
    simcard::Options version1Unlinked;
    version1Unlinked.profile = simcard::Profile::G2_V1;
    writeBoth(directory, "g2-version1-signed-g1-identification", version1Unlinked,
              {.signGen1ApplicationIdentification = true});
    writeMixed(directory);
    return 0;
}
