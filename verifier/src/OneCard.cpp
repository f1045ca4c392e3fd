#include "OneCard.h"

#include <algorithm>
#include <optional>
#include <string>

namespace merlocard::verifier {
namespace {

constexpr std::uint16_t IDENTIFICATION = 0x0520;
constexpr std::size_t IDENTIFICATION_SIZE = 143;
constexpr std::size_t CARD_NUMBER_AT = 1;
constexpr std::size_t CARD_NUMBER_SIZE = 16;

std::optional<ByteView> cardNumberOf(const Contents& contents, Application application)
{
    const auto identification = contents.data(application, IDENTIFICATION);
    // A record of another size is not the identification: the check of sizes says so.
    if (!identification || identification->size() != IDENTIFICATION_SIZE) {
        return std::nullopt;
    }
    return identification->subspan(CARD_NUMBER_AT, CARD_NUMBER_SIZE);
}

// A line must carry no control character from a file.
std::string printable(ByteView number)
{
    std::string text;
    for (const std::uint8_t byte : number) {
        text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    }
    return text;
}

} // namespace

void checkOneCard(const Contents& contents, Report& report)
{
    const auto gen1 = cardNumberOf(contents, Application::G1);
    const auto gen2 = cardNumberOf(contents, Application::G2);
    if (!gen1 || !gen2 || std::ranges::equal(*gen1, *gen2)) {
        return;
    }
    report.failures.push_back({Application::G2, IDENTIFICATION, "the two applications are of different cards",
                               "card " + printable(*gen1) + " in G1, card " + printable(*gen2) + " in G2"});
}

} // namespace merlocard::verifier
