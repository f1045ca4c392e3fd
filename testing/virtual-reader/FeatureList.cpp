/*
 * Builds the feature TLV list for the chosen PIN-pad support: the start and finish entries, the
 * direct entry, all three, or an empty list.
 */
#include "FeatureList.h"

namespace vreader {
namespace {

void appendFeature(simcard::Bytes& list, std::uint8_t tag, std::uint32_t code)
{
    // Each entry is six bytes, tag, 4, then the code from the most significant byte down (shifts
    // 24, 16, 8, 0), so 0x00313520 becomes 00 31 35 20.
    list.insert(list.end(), {tag, 4});
    for (int shift = 24; shift >= 0; shift -= 8)
        list.push_back(static_cast<std::uint8_t>(code >> shift));
}

} // namespace

simcard::Bytes featureList(PinPad pinPad)
{
    simcard::Bytes list;
    if (pinPad == PinPad::START_FINISH || pinPad == PinPad::ALL) {
        appendFeature(list, FEATURE_VERIFY_PIN_START, VERIFY_PIN_START_CODE);
        appendFeature(list, FEATURE_VERIFY_PIN_FINISH, VERIFY_PIN_FINISH_CODE);
    }
    if (pinPad == PinPad::DIRECT || pinPad == PinPad::ALL)
        appendFeature(list, FEATURE_VERIFY_PIN_DIRECT, VERIFY_PIN_DIRECT_CODE);
    return list;
}

simcard::Bytes garbageFeatureList()
{
    return {FEATURE_VERIFY_PIN_DIRECT, 0xFF, 0x42, 0x00};
}

} // namespace vreader
