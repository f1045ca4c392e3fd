// card-peek, with which the end-to-end tests read a card's download stamps,
// against the real service: the stamp of the application asked for, and a
// distinct answer for a card without the second-generation application.

#include "DaemonTest.h"
#include "Hex.h"
#include "SimulatedDriverCard.h"

#include <gtest/gtest.h>

#include <ostream>

namespace e2e {
namespace {

struct PeekCase {
    const char* name;
    simcard::Profile profile;
    const char* control;
    std::vector<std::string> arguments;
    int exitStatus;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PeekCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

std::string stampText(const std::vector<std::uint8_t>& stamp)
{
    return testhex::toHex(stamp) + "\n";
}

class CardPeekTest : public DaemonTest, public ::testing::WithParamInterface<PeekCase> {};

TEST_P(CardPeekTest, printsTheStampOfTheApplicationAskedFor)
{
    const PrivateDaemon daemon({GetParam().control});
    simcard::Options options;
    options.profile = GetParam().profile;
    const simcard::SimulatedDriverCard card(options);
    std::vector<std::string> argv{paths::CARD_PEEK.string()};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());

    const auto peek = daemon.runClient(argv, daemon.scratchFile(""));

    std::string expected;
    if (GetParam().exitStatus == 0) {
        const bool g2 = !GetParam().arguments.empty();
        expected = stampText(g2 ? card.g2FileContent(0x050E) : card.fileContent(0x050E));
    } else if (GetParam().exitStatus == 2) {
        expected = "no G2 application\n";
    }
    EXPECT_EQ(peek.exitStatus, GetParam().exitStatus) << peek.err;
    EXPECT_EQ(peek.out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardPeekTest,
    ::testing::Values(PeekCase{"g1Card", simcard::Profile::G1, "", {}, 0},
                      PeekCase{"g1CardAskedForG2", simcard::Profile::G1, "", {"g2"}, 2},
                      PeekCase{"g2CardG1Application", simcard::Profile::G2_V1, "profile = g2v1\n", {}, 0},
                      PeekCase{"g2CardG2Application", simcard::Profile::G2_V2, "profile = g2v2\n", {"g2"}, 0},
                      PeekCase{"unknownArgument", simcard::Profile::G2_V2, "profile = g2v2\n", {"g3"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
