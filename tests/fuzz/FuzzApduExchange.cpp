// Every answer of the card, GET RESPONSE included, comes from the fuzz input.
#include <memory>

#include "AllowedFailure.h"
#include "FuzzInput.h"
#include "PcscDouble.h"
#include "SmartCard.h"
#include "fs.h"
#include "utils.h"

namespace {

using fuzzing::Bytes;
using fuzzing::FuzzInput;
using zizu_rav::CommandApdu;
using zizu_rav::SmartCard;

// Each command may be followed by up to 256 GET RESPONSE exchanges, so a single command accounts
// for at most 257 transmits.
constexpr std::size_t MAX_EXCHANGES_PER_COMMAND = 1 + 256; // the command and its GET RESPONSE chain
constexpr std::size_t MAX_OPERATIONS = 12;

// Counts the SCardTransmit calls the PC/SC double has recorded, so that the count before and after
// an operation bounds what that operation sent.
std::size_t transmits()
{
    return pcsc_double::countOf("SCardTransmit");
}

// One fuzz byte picks one of eight operations, and commands holds how many card commands that
// operation may issue for the check at the end.
void runOperation(FuzzInput& input, SmartCard& card, SmartCard::TransactionGuard& guard)
{
    namespace fs = zizu_rav_merlo::fs;
    const std::size_t before = transmits();
    std::size_t commands = 1;
    switch (input.byte() % 8) {
    case 0: {
        // Le is taken from a full 16-bit value and the data can be up to 260 bytes, so fields
        // outside the short APDU ranges also reach transmit.
        const CommandApdu command{input.byte(), input.byte(), input.byte(), input.byte(), input.u16(), input.block(260)};
        fuzzing::succeeds([&] { card.transmit(command); });
        break;
    }
    case 1: {
        const Bytes name = input.block(20);
        fuzzing::succeeds([&] { fs::selectAppletOrDF(card, name, guard); });
        break;
    }
    case 2: {
        const Bytes fid{input.byte(), input.byte()};
        fuzzing::succeeds([&] { fs::selectEFUnderDF(card, fid, guard); });
        break;
    }
    case 3:
        // Selecting the master file is allowed two commands.
        commands = 2;
        fuzzing::succeeds([&] { fs::selectMF(card, guard); });
        break;
    case 4: {
        const std::uint64_t length = input.u16() % 2048;
        // Reads are counted in chunks of 255 bytes: a length of 600 gives (600 + 254) / 255 = 3
        // commands, which allows up to 3 × 257 = 771 transmits.
        commands = (length + 254) / 255;
        Bytes data;
        // The length is checked only when the read returned, and then it must match exactly.
        if (fuzzing::succeeds([&] { data = fs::readEFBinary(card, guard, length); })) {
            FUZZ_CHECK(data.size() == length);
        }
        break;
    }
    case 5: {
        const Bytes data = input.block(300);
        fuzzing::succeeds([&] { fs::updateEFBinary(card, data, guard); });
        break;
    }
    case 6: {
        const Bytes command = input.block(300);
        const Bytes expected = input.block(10);
        fuzzing::succeeds([&] { zizu_rav::transmitApduWithExpectedResponse(card, command, expected); });
        break;
    }
    default: {
        std::size_t length = 0;
        // Whatever the card answers, a decoded length must fall between 128 and 3840.
        if (fuzzing::succeeds([&] { length = zizu_rav::readDataLengthFromAsn1(card); })) {
            FUZZ_CHECK(length >= 128 && length <= 3840);
        }
        break;
    }
    }
    FUZZ_CHECK(transmits() - before <= commands * MAX_EXCHANGES_PER_COMMAND);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    pcsc_double::reset();
    // The parity of the first byte decides whether the double reports T=0 or T=1.
    pcsc_double::script().activeProtocol = input.byte() % 2 == 0 ? SCARD_PROTOCOL_T0 : SCARD_PROTOCOL_T1;
    // Each answer takes the next block of the input, and runOperation reads from the same input,
    // so card answers and operation choices interleave.
    pcsc_double::script().card = [&input](const Bytes&) -> std::optional<Bytes> {
        if (input.empty()) {
            return std::nullopt; // the card is gone once the input ends
        }
        return input.block(300);
    };
    const auto context = std::make_shared<zizu_rav::Context>();
    auto card = std::make_unique<SmartCard>(context, "Fuzz Reader", Bytes{0x3B});
    // A single transaction stays open across all operations, which receive the guard by reference.
    auto guard = card->beginTransaction();
    // At most twelve operations run, and fewer when the input runs out.
    for (std::size_t i = 0; i < MAX_OPERATIONS && !input.empty(); ++i) {
        runOperation(input, *card, guard);
    }
    return 0;
}
