#pragma once

#include "PublicKey.h"

#include <filesystem>
#include <stdexcept>

namespace ddd {

struct InvalidRootKey : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The 144-byte root key: key identifier (8), modulus (128), exponent (8).
PublicKey parseRootKey(const Bytes& bytes);
PublicKey readRootKeyFile(const std::filesystem::path& path);

} // namespace ddd
