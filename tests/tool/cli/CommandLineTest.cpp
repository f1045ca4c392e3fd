/*
 * Tests parseCommandLine with table-driven cases: accepted forms must fill the action, the readers
 * and the output, and refused forms must throw UsageError with an exact message. The cases pin
 * down the rules: help beats version, version beats listing readers, listing beats watching, and
 * downloading is the action when none is given. Values may be separate, glued with = to a long
 * option or glued directly to a short one; several readers need --watch, and --exec has only a
 * long form and needs --watch. The help text is checked for every option.
 */
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/CommandLine.h"

namespace {

using Action = CommandLine::Action;

// One accepted command line with the action, reader list and output it must yield; output stays
// empty when no -o or --output is given.
struct ParseCase {
    std::string name;
    std::vector<std::string> arguments;
    Action action;
    std::vector<std::string> readers;
    std::optional<std::string> output;
};

// Names the case in failure messages.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class Parsing : public testing::TestWithParam<ParseCase> {};

TEST_P(Parsing, TakesEveryFormOfTheOptions)
{
    const auto& c = GetParam();
    const CommandLine commandLine = parseCommandLine(c.arguments);
    EXPECT_EQ(commandLine.action, c.action);
    EXPECT_EQ(commandLine.readers, c.readers);
    EXPECT_EQ(commandLine.output, c.output);
}

// Precedence holds in either order: -V then --help gives HELP, and -l then -V gives VERSION. A
// value after -o is taken as it stands, even --help, and readers given under --watch pile up in
// order.
INSTANTIATE_TEST_SUITE_P(
    Forms, Parsing,
    testing::Values(ParseCase{"Nothing", {}, Action::DOWNLOAD, {}, std::nullopt},
                    ParseCase{"ShortHelp", {"-h"}, Action::HELP, {}, std::nullopt},
                    ParseCase{"LongVersion", {"--version"}, Action::VERSION, {}, std::nullopt},
                    ParseCase{"HelpWinsOverVersion", {"-V", "--help"}, Action::HELP, {}, std::nullopt},
                    ParseCase{"VersionWinsOverListing", {"-l", "-V"}, Action::VERSION, {}, std::nullopt},
                    ParseCase{"ListingWinsOverWatching", {"-w", "-l"}, Action::LIST_READERS, {}, std::nullopt},
                    ParseCase{"ListWithReader", {"--list-readers", "-r", "Omni"}, Action::LIST_READERS, {"Omni"},
                              std::nullopt},
                    ParseCase{"SeparateValues", {"--reader", "Omni 0", "--output", "a b.ddd"}, Action::DOWNLOAD,
                              {"Omni 0"}, "a b.ddd"},
                    ParseCase{"GluedValues", {"--reader=Omni", "-o/tmp/x"}, Action::DOWNLOAD, {"Omni"}, "/tmp/x"},
                    ParseCase{"ShortGluedReader", {"-rCCID"}, Action::DOWNLOAD, {"CCID"}, std::nullopt},
                    ParseCase{"WatchingSeveralReaders", {"-r", "A", "--watch", "--reader=B", "-o", "/srv"},
                              Action::WATCH, {"A", "B"}, "/srv"},
                    ParseCase{"ShortWatch", {"-w"}, Action::WATCH, {}, std::nullopt},
                    ParseCase{"ValueLookingLikeAnOption", {"-o", "--help"}, Action::DOWNLOAD, {}, "--help"}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// A refused command line with the exact message its UsageError must carry.
struct RefusalCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
};

// Names the case in failure messages.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesTheOffendingArgument)
{
    EXPECT_THAT([] { parseCommandLine(GetParam().arguments); },
                testing::ThrowsMessage<UsageError>(testing::StrEq(GetParam().message)));
}

// Parsing does not stop at -h, so a later unknown option is still refused. Short flags cannot be
// clustered and long options cannot be abbreviated, and the messages name --output and --reader in
// long form even when the short form was used, as with -ob.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Refusal,
    testing::Values(RefusalCase{"UnknownLong", {"--bogus"}, "unknown option '--bogus'"},
                    RefusalCase{"UnknownShortAfterHelp", {"-h", "-x"}, "unknown option '-x'"},
                    RefusalCase{"ClusteredFlags", {"-lh"}, "unknown option '-lh'"},
                    RefusalCase{"PrefixOfALongOption", {"--read", "x"}, "unknown option '--read'"},
                    RefusalCase{"Positional", {"data.ddd"}, "unexpected argument 'data.ddd'"},
                    RefusalCase{"LoneDash", {"-"}, "unexpected argument '-'"},
                    RefusalCase{"MissingValue", {"-o"}, "option '-o' needs a value"},
                    RefusalCase{"EmptyValue", {"--reader="}, "option '--reader=' needs a value that is not empty"},
                    RefusalCase{"Twice", {"-o", "a", "--output=b"}, "option '--output' given twice"},
                    RefusalCase{"OutputTwiceInWatch", {"-w", "-o", "a", "-ob"}, "option '--output' given twice"},
                    RefusalCase{"ReaderTwiceWithoutWatch", {"-r", "a", "-r", "b"},
                                "option '--reader' given twice (only --watch watches several readers)"},
                    RefusalCase{"ExecWithoutWatch", {"--exec", "upload"}, "option '--exec' needs --watch"},
                    RefusalCase{"ExecTwice", {"-w", "--exec", "a", "--exec=b"}, "option '--exec' given twice"},
                    RefusalCase{"ShortFormOfALongOnlyOption", {"-w", "-eupload"}, "unknown option '-eupload'"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The exec command is one argument kept whole, quotes included, and is not split into words.
TEST(Parsing, TakesTheExecCommandOfAStationWhole)
{
    const auto commandLine = parseCommandLine({"--watch", "--exec", "upload --to 'depot server'", "-o", "/srv"});
    EXPECT_EQ(commandLine.action, Action::WATCH);
    EXPECT_EQ(commandLine.exec, "upload --to 'depot server'");
    EXPECT_EQ(parseCommandLine({"-w", "--exec=sync"}).exec, "sync");
}

// --exec appears in long form only, matching the refusal of -eupload.
TEST(Help, NamesEveryOptionInBothForms)
{
    for (const char* option : {"-r, --reader NAME", "-l, --list-readers", "-o, --output PATH", "-w, --watch",
                               "--exec CMD", "-h, --help", "-V, --version"}) {
        EXPECT_THAT(helpText(), testing::HasSubstr(option));
    }
}

} // namespace
