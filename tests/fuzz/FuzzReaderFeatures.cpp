// The reader's feature list and its answers to a keypad verification come from the fuzz input.
#include <memory>
#include <stdexcept>
#include <string_view>

#include "AllowedFailure.h"
#include "FuzzInput.h"
#include "PcscDouble.h"
#include "SmartCard.h"

namespace {

using fuzzing::Bytes;
using fuzzing::FuzzInput;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    pcsc_double::reset();
    // In one input out of four, the double reports a fuzzed control response length before the
    // reader features are queried.
    if (input.byte() % 4 == 0) {
        pcsc_double::script().reportedControlLengths = {input.u16()};
    }
    pcsc_double::script().card = [](const Bytes&) -> std::optional<Bytes> { return Bytes{0x90, 0x00}; };
    // Each control call fails in one case out of eight; otherwise it returns up to 300 fuzzed
    // bytes.
    pcsc_double::script().control = [&input](DWORD, const Bytes&) -> std::optional<Bytes> {
        if (input.byte() % 8 == 0) {
            return std::nullopt;
        }
        return input.block(300);
    };
    const auto context = std::make_shared<zizu_rav::Context>();
    zizu_rav::SmartCard card(context, "Fuzz Reader", Bytes{0x3B});
    const bool pinPad = card.readerHasPinPad();
    // The reported length may change again between the feature query and the verification.
    if (input.byte() % 4 == 0) {
        pcsc_double::script().reportedControlLengths = {input.u16()};
    }
    const zizu_rav::CommandApdu verify{0x00, 0x20, 0x00, input.byte(), input.u16(), input.block(20)};
    const std::uint16_t language = input.u16();
    const std::uint8_t minimumLength = input.byte();
    auto guard = card.beginTransaction();
    // Verification may succeed only on a reader that reported a keypad, and map::at may fail only
    // on one that did not; any other exception has to pass allowDocumented.
    try {
        card.transmitCTL(verify, language, minimumLength);
        FUZZ_CHECK(pinPad);
    } catch (const std::out_of_range& error) {
        FUZZ_CHECK(!pinPad); // only a reader without a keypad feature may lack the control code
        FUZZ_CHECK(std::string_view(error.what()) == "map::at");
    } catch (...) {
        fuzzing::allowDocumented(std::current_exception());
    }
    return 0;
}
