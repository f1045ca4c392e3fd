/*
 * Builds a card download from a simulated driver card by sending the commands a downloader sends,
 * and collects the records in download-file order. downloadRecords starts with two records read
 * without commands, then selects the first-generation application and walks its files. It then
 * tries the second-generation selection and walks that application only when the card answers
 * 9000. For each signed file, addSigned selects it, has the card hash it and then sign that hash.
 * fileOf writes records in the 5-byte-header layout, and stepsOf cuts the same records into
 * per-step pieces.
 */
#include "CardDownload.h"

#include <stdexcept>
#include <string>

namespace carddownload {
namespace {

constexpr std::uint8_t G1_DATA = 0x00;
constexpr std::uint8_t G1_SIGNATURE = 0x01;
constexpr std::uint8_t G2_DATA = 0x02;
constexpr std::uint8_t G2_SIGNATURE = 0x03;
const Bytes SELECT_TACHOGRAPH{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x54, 0x41, 0x43, 0x48, 0x4F};
const Bytes SELECT_TACHOGRAPH_G2{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};
const Bytes PERFORM_HASH_OF_FILE{0x80, 0x2A, 0x90, 0x00};
// Le 00: whatever length the application's key gives.
const Bytes COMPUTE_DIGITAL_SIGNATURE{0x00, 0x2A, 0x9E, 0x9A, 0x00};
constexpr std::uint16_t OK = 0x9000;

const std::uint16_t GEN1_SIGNED_FILES[]{0x0520, 0x0521, 0x0502, 0x0503, 0x0504, 0x0505, 0x0506, 0x0507, 0x0508, 0x0522};
const std::uint16_t GEN2_SIGNED_FILES[]{0x0520, 0x0521, 0x0502, 0x0503, 0x0504, 0x0505, 0x0506,
                                         0x0507, 0x0508, 0x0522, 0x0523, 0x0524};
const std::uint16_t VERSION_2_FILES[]{0x0526, 0x0527, 0x0528, 0x0529, 0x0530};

struct Answer {
    std::uint16_t status;
    Bytes data;
};

// Splits the card's answer into its last two bytes, read big-endian as the status word, and the
// data before them; an answer ending 90 00 gives status 0x9000 and drops those two bytes.
Answer send(simcard::SimulatedDriverCard& card, const Bytes& command)
{
    Bytes answer = card.transmit(command);
    const auto status = static_cast<std::uint16_t>(answer[answer.size() - 2] << 8 | answer.back());
    answer.resize(answer.size() - 2);
    return {status, std::move(answer)};
}

// Any status other than 9000 throws. The message gives the status and the command's instruction
// byte in decimal, so 9000 hex would print as 36864.
Bytes expectOk(simcard::SimulatedDriverCard& card, const Bytes& command)
{
    Answer answer = send(card, command);
    if (answer.status != OK) {
        throw std::runtime_error("carddownload: the card answered " + std::to_string(answer.status) + " to command "
                                 + std::to_string(command[1]));
    }
    return std::move(answer.data);
}

// Selects by file identifier inside the selected application: Lc 02, then the FID high byte and
// low byte, so 0x0520 ends the command with 05 20.
Bytes selectFile(std::uint16_t fid)
{
    return {0x00, 0xA4, 0x02, 0x0C, 0x02, static_cast<std::uint8_t>(fid >> 8), static_cast<std::uint8_t>(fid)};
}

// The content record, and the card's signature over the file right after it.
void addSigned(simcard::SimulatedDriverCard& card, std::uint16_t fid, const Bytes& content, std::uint8_t dataAppendix,
               std::vector<Record>& records)
{
    // The order matters: the hash command works on the file just selected, and the signature
    // command signs that hash. The signature record takes the data appendix plus one (00 becomes
    // 01, 02 becomes 03).
    expectOk(card, selectFile(fid));
    expectOk(card, PERFORM_HASH_OF_FILE);
    records.push_back({fid, dataAppendix, content});
    records.push_back({fid, static_cast<std::uint8_t>(dataAppendix + 1), expectOk(card, COMPUTE_DIGITAL_SIGNATURE)});
}

void addGen1(simcard::SimulatedDriverCard& card, Layout layout, std::vector<Record>& records)
{
    expectOk(card, SELECT_TACHOGRAPH);
    // Application identification 0501 is signed only when the layout asks; C100 and C108 are
    // always written unsigned.
    if (layout.signGen1ApplicationIdentification) {
        addSigned(card, 0x0501, card.fileContent(0x0501), G1_DATA, records);
    } else {
        records.push_back({0x0501, G1_DATA, card.fileContent(0x0501)});
    }
    records.push_back({0xC100, G1_DATA, card.fileContent(0xC100)});
    records.push_back({0xC108, G1_DATA, card.fileContent(0xC108)});
    for (const std::uint16_t fid : GEN1_SIGNED_FILES) {
        addSigned(card, fid, card.fileContent(fid), G1_DATA, records);
    }
}

bool isCertificate(const Bytes& content)
{
    return content.size() > 2 && content[0] == 0x7F && content[1] == 0x21;
}

void addGen2(simcard::SimulatedDriverCard& card, std::vector<Record>& records)
{
    // A certificate file the card lacks (out_of_range) is skipped. So is one whose content does
    // not start 7F 21 with more than two bytes, so an unwritten link certificate leaves no record.
    for (const std::uint16_t fid : {0xC101, 0xC108, 0xC109}) {
        try {
            if (isCertificate(card.g2FileContent(fid))) {
                records.push_back({fid, G2_DATA, card.g2FileContent(fid)});
            }
        } catch (const std::out_of_range&) {
        }
    }
    const Bytes& identification = card.g2FileContent(0x0501);
    addSigned(card, 0x0501, identification, G2_DATA, records);
    // Bytes 1 and 2 of the application identification are read big-endian; 01 01 or higher adds
    // 0525 before the common files and the five version 2 files after them.
    const bool version2 = (identification[1] << 8 | identification[2]) >= 0x0101;
    if (version2) {
        addSigned(card, 0x0525, card.g2FileContent(0x0525), G2_DATA, records);
    }
    for (const std::uint16_t fid : GEN2_SIGNED_FILES) {
        addSigned(card, fid, card.g2FileContent(fid), G2_DATA, records);
    }
    if (version2) {
        for (const std::uint16_t fid : VERSION_2_FILES) {
            addSigned(card, fid, card.g2FileContent(fid), G2_DATA, records);
        }
    }
}

} // namespace

std::vector<Record> downloadRecords(simcard::SimulatedDriverCard& card, Layout layout)
{
    // ICC and IC come first, as first-generation data and without any command to the card.
    std::vector<Record> records{{0x0002, G1_DATA, card.fileContent(0x0002)}, {0x0005, G1_DATA, card.fileContent(0x0005)}};
    addGen1(card, layout, records);
    // A refused second-generation selection does not throw; its status only decides whether the
    // card has that application.
    if (send(card, SELECT_TACHOGRAPH_G2).status == OK) {
        addGen2(card, records);
    }
    return records;
}

// Each record becomes FID (2 bytes, big-endian), appendix, value length (2 bytes, big-endian),
// then the value; a 300-byte value gets the length bytes 01 2C.
Bytes fileOf(const std::vector<Record>& records)
{
    Bytes file;
    for (const Record& record : records) {
        file.insert(file.end(), {static_cast<std::uint8_t>(record.fid >> 8), static_cast<std::uint8_t>(record.fid),
                                 record.appendix, static_cast<std::uint8_t>(record.value.size() >> 8),
                                 static_cast<std::uint8_t>(record.value.size())});
        file.insert(file.end(), record.value.begin(), record.value.end());
    }
    return file;
}

std::vector<Bytes> stepsOf(const std::vector<Record>& records)
{
    std::vector<Bytes> steps;
    for (auto record = records.begin(); record != records.end();) {
        // A record is grouped with the next one when the next has an odd appendix (01 or 03), that
        // is, a signature. Data, signature, data gives two steps: the pair, then the lone data
        // record.
        const bool signedPair = record + 1 != records.end() && ((record + 1)->appendix & 0x01) != 0;
        const auto end = record + (signedPair ? 2 : 1);
        steps.push_back(fileOf(std::vector<Record>(record, end)));
        record = end;
    }
    return steps;
}

} // namespace carddownload
