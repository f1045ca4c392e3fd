#pragma once

#include <string>

#include "DriverID.h"

// "<surnames>, <first names>" in the output's character set `charset`, the one holder line of every mode.
std::string holderText(const merlocard::DriverID& driver, const std::string& charset);
