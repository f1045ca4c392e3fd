/*
 * Checks how PC/SC result codes become exceptions. SCardCall forwards its arguments to a function
 * and throws a class chosen by the exact result code. buildErrorMessage, removeAbsolutePathPrefix
 * and bytes2hexstr shape the message text. The static_asserts fix the class hierarchy so callers
 * can catch at whatever level they need.
 */
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Error.h"
#include "utils.h"

namespace {

using namespace zizu_rav;
using testing::MatchesRegex;

struct MappingCase {
    long result;
    std::type_index expected;
};

class ResultMapping : public testing::TestWithParam<MappingCase> {};

// Runs SCardCall with an identity function so that the given code is the result, and reports the
// dynamic type of the Error thrown; typeid(void) stands for no exception.
std::type_index thrownBy(long result)
{
    try {
        SCardCall("caller", "file.cpp", 1, "SCardSomething", [](long r) { return r; }, result);
    } catch (const Error& error) {
        return typeid(error);
    }
    return typeid(void);
}

TEST_P(ResultMapping, ChoosesTheClassByTheExactCode)
{
    // type_index values are compared by name() so that a mismatch prints readable type names.
    EXPECT_EQ(thrownBy(GetParam().result).name(), GetParam().expected.name());
}

// The decimal codes 1112 and 1117 map alongside the 0x8010 codes, and codes without a class of
// their own, such as 0x80100008 and 0x80100001, fall back to ScardError.
INSTANTIATE_TEST_SUITE_P(
    EveryMappedCode, ResultMapping,
    testing::Values(MappingCase{0x8010000C, typeid(ScardNoCardError)}, MappingCase{1112, typeid(ScardNoCardError)},
                    MappingCase{0x80100017, typeid(ScardNoReadersError)},
                    MappingCase{0x8010002E, typeid(ScardNoReadersError)},
                    MappingCase{0x80100069, typeid(ScardCardRemovedError)},
                    MappingCase{0x8010001D, typeid(ScardServiceNotRunningError)},
                    MappingCase{0x8010001E, typeid(ScardServiceStoppedError)},
                    MappingCase{0x80100013, typeid(ScardServiceCommunicationError)},
                    MappingCase{0x80100002, typeid(ScardCancelledError)},
                    MappingCase{0x80100009, typeid(ScardUnknownReaderError)},
                    MappingCase{0x80100016, typeid(ScardTransactionFailedError)},
                    MappingCase{0x80100010, typeid(ScardCardCommunicationFailedError)},
                    MappingCase{0x80100011, typeid(ScardCardCommunicationFailedError)},
                    MappingCase{0x8010002F, typeid(ScardCardCommunicationFailedError)},
                    MappingCase{0x80100068, typeid(ScardCardCommunicationFailedError)},
                    MappingCase{1117, typeid(ScardCardCommunicationFailedError)},
                    MappingCase{0x80100008, typeid(ScardError)}, MappingCase{0x80100001, typeid(ScardError)},
                    // Codes arriving sign-extended from a 32-bit LONG still map by their pattern.
                    MappingCase{static_cast<std::int32_t>(0x80100069), typeid(ScardCardRemovedError)},
                    MappingCase{static_cast<std::int32_t>(0x8010000C), typeid(ScardNoCardError)}));

// The lambda returns 0, which counts as success, so nothing is thrown, and the arguments 3 and 4
// arrive in order.
TEST(SCardCall, ReturnsOnSuccessAndCallsOnceWithTheArguments)
{
    std::vector<int> seen;
    SCardCall("caller", "file.cpp", 1, "SCardSomething",
              [&](int a, int b) {
                  seen = {a, b};
                  return 0L;
              },
              3, 4);
    EXPECT_EQ(seen, (std::vector<int>{3, 4}));
}

TEST(SCardCall, MacroNamesTheCallerThePlaceAndThePcscFunction)
{
    // The macro supplies the function's name as written, this file's path and line, and the given
    // caller.
    auto failingCall = [](int) { return static_cast<long>(0x80100069); };
    try {
        SCARD_CALL_AS("caller", failingCall, 1);
        FAIL() << "no exception";
    } catch (const ScardCardRemovedError& error) {
        EXPECT_THAT(error.what(), MatchesRegex("failingCall returned 0x80100069 in .*ErrorTest\\.cpp:[0-9]+:caller"));
    }
}

TEST(BuildErrorMessage, FormatsCodeAsEightLowercaseDigitsAndShortensThePath)
{
    // The path is cut to start at src/, and the code is printed as eight lowercase hex digits:
    // 1112 becomes 0x00000458, and a sign-extended negative code prints as its 32-bit pattern.
    EXPECT_EQ(buildErrorMessage("transmitBytes", "SCardTransmit", 0x8010000C, "/home/b/libzizu-rav/src/SmartCard.cpp",
                                212),
              "SCardTransmit returned 0x8010000c in src/SmartCard.cpp:212:transmitBytes");
    EXPECT_EQ(buildErrorMessage("f", "SCardConnect", 1112, "x.cpp", 7), "SCardConnect returned 0x00000458 in x.cpp:7:f");
    EXPECT_EQ(buildErrorMessage("f", "SCardConnect", static_cast<std::int32_t>(0x80100069), "x.cpp", 7),
              "SCardConnect returned 0x80100069 in x.cpp:7:f");
}

// Every PC/SC error is caught as an Error and as a std::runtime_error.
static_assert(std::is_base_of_v<std::runtime_error, Error>);
static_assert(std::is_base_of_v<Error, ScardError>);
static_assert(std::is_base_of_v<ScardError, ScardNoCardError>);
static_assert(std::is_base_of_v<ScardError, ScardNoReadersError>);
static_assert(std::is_base_of_v<ScardError, ScardCardRemovedError>);
static_assert(std::is_base_of_v<ScardError, ScardServiceNotRunningError>);
static_assert(std::is_base_of_v<ScardError, ScardTransactionFailedError>);
static_assert(std::is_base_of_v<ScardError, ScardCardCommunicationFailedError>);
static_assert(std::is_base_of_v<ScardServiceNotRunningError, ScardServiceStoppedError>); // older catches still see it
static_assert(std::is_base_of_v<ScardError, ScardServiceCommunicationError>);
static_assert(std::is_base_of_v<ScardError, ScardCancelledError>);
static_assert(std::is_base_of_v<ScardError, ScardUnknownReaderError>);

TEST(RemoveAbsolutePathPrefix, CutsAtTheLastSrc)
{
    // The cut falls at the last occurrence of src, even inside a file name, so
    // /x/src/lib/srcfile.cpp keeps only srcfile.cpp. A path without src comes back unchanged, and
    // so does the empty string.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/home/b/libzizu-rav/src/Context.cpp", "src/Context.cpp"},
        {"libzizu-rav/src/utils.cpp", "src/utils.cpp"},
        {"/opt/src/project/src/SmartCard.cpp", "src/SmartCard.cpp"},
        {"pcsc-extensions/fs.cpp", "pcsc-extensions/fs.cpp"},
        {"/x/src/lib/srcfile.cpp", "srcfile.cpp"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(removeAbsolutePathPrefix(path), expected) << path;
    }
}

TEST(Bytes2hexstr, TwoLowercaseDigitsPerByteWithoutSeparators)
{
    // An empty input gives an empty string, and each byte becomes two lowercase digits with a
    // leading zero, so 0x0F gives 0f.
    EXPECT_EQ(bytes2hexstr({}), "");
    EXPECT_EQ(bytes2hexstr({0x00, 0xFF}), "00ff");
    EXPECT_EQ(bytes2hexstr({0x6A, 0x82}), "6a82");
    EXPECT_EQ(bytes2hexstr({0x0F}), "0f");
    EXPECT_EQ(bytes2hexstr({0xAB, 0xCD, 0xEF, 0x10}), "abcdef10");
}

} // namespace
