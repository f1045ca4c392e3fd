#pragma once

#include <exception>
#include <string>

// How a failure is reported to the user: the exception's type, readable, then its message.
std::string failureText(const std::exception& failure);
