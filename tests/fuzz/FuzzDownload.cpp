// A complete download against a card whose every answer is the next length-prefixed block of the
// fuzz input, as a fuzz reader would play it.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "AllowedFailure.h"
#include "DriverCard.h"
#include "FuzzInput.h"
#include "PcscDouble.h"

namespace {

using fuzzing::Bytes;
using fuzzing::FuzzInput;

// Per file: 3 commands (select, hash, sign) and at most 129 READ BINARY chunks before the offset
// limit; 15 files of the first application, at most 22 of the second and a few commands of the
// constructor, identification and time updates.
constexpr std::size_t MAX_COMMANDS = 40 * (3 + 129);
constexpr std::size_t MAX_GET_RESPONSES_PER_COMMAND = 256;

// What the card handed out, file by file, to compare the download against.
class ServedContent {
public:
    void sent(const Bytes& command)
    {
        if (command.size() == 5 && command[0] == 0x00 && command[1] == 0xC0) {
            FUZZ_CHECK(++getResponsesInARow <= MAX_GET_RESPONSES_PER_COMMAND);
            return; // its data continues the answer of the command before
        }
        getResponsesInARow = 0;
        FUZZ_CHECK(++commands <= MAX_COMMANDS);
        sink.reset();
        if (command.size() >= 4 && command[1] == 0xA4 && command[2] != 0x02) {
            currentApplication = applicationSelectedBy(command);
            fileRead.reset();
        } else if (command.size() == 7 && command[1] == 0xA4 && command[2] == 0x02) {
            currentFid = {command[5], command[6]};
            fileRead.reset();
        } else if (command.size() == 5 && command[1] == 0xB0) {
            // The chunks of one read make one item; a certificate's header is read before the whole.
            if (!fileRead || (command[2] == 0 && command[3] == 0)) {
                fileRead = startItem(false);
            }
            sink = fileRead;
        } else if (command.size() == 5 && command[1] == 0x2A && command[2] == 0x9E) {
            sink = startItem(true);
        } else if (command.size() == 9 && command[1] == 0xD6 && currentFid == Bytes{0x05, 0x0E}) {
            updatedTime = true;
        }
    }

    void answered(const Bytes& answer)
    {
        if (sink && answer.size() >= 2) {
            auto& data = items[*sink].data;
            data.insert(data.end(), answer.begin(), answer.end() - 2);
        }
    }

    // Content and signatures of the second application carry the appendices 02 and 03.
    bool served(const Bytes& fid, std::uint8_t appendix, const Bytes& value) const
    {
        const bool secondApplication = (appendix & 0x02) != 0;
        const bool signature = (appendix & 0x01) != 0;
        return std::any_of(items.begin(), items.end(), [&](const Item& item) {
            return item.fid == fid && item.secondApplication == secondApplication && item.signature == signature
                && item.data == value;
        });
    }

    bool updatedTime = false;

private:
    struct Item {
        Bytes fid;
        bool secondApplication;
        bool signature;
        Bytes data;
    };

    // The master file (ICC, IC) counts as the first application: its records carry appendix 00.
    static bool applicationSelectedBy(const Bytes& command)
    {
        static const Bytes SELECT_SECOND_APPLICATION{0x00, 0xA4, 0x04, 0x0C, 0x06, 0xFF, 0x53, 0x4D, 0x52, 0x44, 0x54};
        return command == SELECT_SECOND_APPLICATION;
    }

    std::size_t startItem(bool signature)
    {
        items.push_back({currentFid, currentApplication, signature, {}});
        return items.size() - 1;
    }

    std::vector<Item> items;
    Bytes currentFid;
    bool currentApplication = false;
    std::optional<std::size_t> sink;
    std::optional<std::size_t> fileRead;
    std::size_t commands = 0;
    std::size_t getResponsesInARow = 0;
};

bool isPlainSignatureLength(std::size_t length)
{
    return length == 64 || length == 96 || length == 128 || length == 132;
}

// Returns the number of files of the second application in the download.
std::size_t checkDownload(const Bytes& download, const ServedContent& served)
{
    std::size_t offset = 0;
    std::size_t firstApplicationRecords = 0;
    std::size_t secondApplicationFiles = 0;
    std::optional<std::size_t> secondSignatureLength;
    Bytes previousFid;
    std::uint8_t previousAppendix = 0xFF;
    while (offset < download.size()) {
        FUZZ_CHECK(download.size() - offset >= 5);
        const Bytes fid(download.begin() + offset, download.begin() + offset + 2);
        const std::uint8_t appendix = download[offset + 2];
        const std::size_t length = download[offset + 3] * 256u + download[offset + 4];
        FUZZ_CHECK(appendix <= 3);
        FUZZ_CHECK(download.size() - offset - 5 >= length);
        const Bytes value(download.begin() + offset + 5, download.begin() + offset + 5 + length);
        FUZZ_CHECK(appendix != 1 || length == 128);
        if (appendix == 3) {
            // One key signs every file of the application: one length, that of its curve.
            FUZZ_CHECK(isPlainSignatureLength(length) && secondSignatureLength.value_or(length) == length);
            secondSignatureLength = length;
        }
        if (appendix % 2 == 1) {
            FUZZ_CHECK(previousFid == fid && previousAppendix == appendix - 1);
        }
        FUZZ_CHECK(served.served(fid, appendix, value));
        firstApplicationRecords += appendix < 2;
        secondApplicationFiles += appendix == 2;
        previousFid = fid;
        previousAppendix = appendix;
        offset += 5 + length;
    }
    FUZZ_CHECK(firstApplicationRecords == 23 || firstApplicationRecords == 24 || firstApplicationRecords == 25);
    return secondApplicationFiles;
}

// Counts the steps a download reports done.
class StepCounter : public merlocard::DownloadObserver {
public:
    void fileDone(const merlocard::FileEvent&) override { ++steps; }

    std::size_t steps = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    ServedContent served;
    pcsc_double::reset();
    pcsc_double::script().card = [&](const Bytes& command) -> std::optional<Bytes> {
        served.sent(command);
        if (input.empty()) {
            return std::nullopt;
        }
        Bytes answer = input.block(260);
        served.answered(answer);
        return answer;
    };
    StepCounter counter;
    const auto context = std::make_shared<zizu_rav::Context>();
    std::unique_ptr<merlocard::DriverCard> driverCard;
    if (!fuzzing::succeeds([&] {
            driverCard = std::make_unique<merlocard::DriverCard>(
                std::make_unique<zizu_rav::SmartCard>(context, "Fuzz Reader", Bytes{0x3B}), counter);
            driverCard->downloadDriverID();
        })) {
        return 0;
    }
    Bytes download;
    if (!fuzzing::succeeds([&] { download = driverCard->downloadESMData(); })) {
        return 0;
    }
    FUZZ_CHECK(counter.steps == 16 + checkDownload(download, served));
    if (fuzzing::succeeds([&] { driverCard->updateLastDownloadTime(); })) {
        FUZZ_CHECK(served.updatedTime);
    }
    return 0;
}
