/*
 * Declares the SHA-1 digest used for first-generation signature checks.
 */
#pragma once

#include "Bytes.h"

#include <span>

namespace ddd {

Bytes sha1(std::span<const std::uint8_t> data);

} // namespace ddd
