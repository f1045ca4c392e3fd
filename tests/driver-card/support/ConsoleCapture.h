/*
 * Redirects std::cout and std::cerr into string streams for the object's lifetime and puts the
 * original buffers back when it is destroyed.
 */
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace testsupport {

// Takes over std::cout and std::cerr for its lifetime.
class ConsoleCapture {
public:
    // The streams are declared before the saved pointers, so they exist before their buffers are
    // swapped in.
    ConsoleCapture()
        : oldOut(std::cout.rdbuf(out.rdbuf())),
          oldErr(std::cerr.rdbuf(err.rdbuf()))
    {
    }
    ~ConsoleCapture()
    {
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string outText() const { return out.str(); }
    std::string errText() const { return err.str(); }

private:
    std::ostringstream out;
    std::ostringstream err;
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};

} // namespace testsupport
