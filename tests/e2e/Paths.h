#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Where the built programs and the scripts are; set by the build.
namespace e2e::paths {

inline const std::filesystem::path TOOL = E2E_TOOL;
inline const std::filesystem::path VIRTUAL_READER_DRIVER = E2E_VIRTUAL_READER_DRIVER;
inline const std::filesystem::path CARD_PEEK = E2E_CARD_PEEK;
inline const std::filesystem::path PCSC_WAIT = E2E_PCSC_WAIT;
inline const std::filesystem::path KEYPAD_PROBE = E2E_KEYPAD_PROBE;
inline const std::filesystem::path SCRIPTS = E2E_SCRIPTS_DIR;
inline const std::filesystem::path ROOT_PUBLIC_KEY = E2E_ROOT_PUBLIC_KEY;
// The second-generation test keys and certificates, one directory per curve.
inline const std::filesystem::path G2_KEYS = E2E_G2_KEYS_DIR;
// The test PKI's roots as a roots directory (--roots).
inline const std::filesystem::path TEST_ROOTS = E2E_TEST_ROOTS_DIR;
// Empty unless the reader driver carries the sanitizer runtime, which pcscd must then preload.
inline const std::filesystem::path PCSCD_PRELOAD = E2E_PCSCD_PRELOAD;

// The tool as the tests run it: trusting the test roots, and no roots installed on the machine.
inline std::vector<std::string> toolWithTestRoots()
{
    return {TOOL.string(), "--roots", TEST_ROOTS.string(), "--no-system-roots"};
}

} // namespace e2e::paths
