#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "Reader.h"

// No reader or several readers answer to the name the user gave; the message lists the readers.
class ReaderChoiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reader called `name`, or else the only one whose name contains it.
const zizu_rav::Reader& chooseReader(const std::vector<zizu_rav::Reader>& readers, const std::string& name);

// "<reader name>: card present" or "<reader name>: no card".
std::string readerLine(const zizu_rav::Reader& reader);
