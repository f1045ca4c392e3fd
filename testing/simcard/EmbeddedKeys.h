#pragma once

#include <string_view>

// The PEM files of keys/, compiled in so that the card needs no files at run
// time (it also runs inside pcscd).
namespace simcard::keys {

std::string_view rootPem();
std::string_view memberStatePem();
std::string_view cardPem();

} // namespace simcard::keys
