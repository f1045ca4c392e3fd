/*
 * Writes the one-shot run's progress to the console. The ATR and the "+" marks go to standard
 * output, and each file's description goes to standard error.
 */
#include "ConsoleObserver.h"

#include <iostream>

#include "utils.h"

void ConsoleObserver::cardOpened(const std::vector<std::uint8_t>& atr)
{
    std::cout << "merlocard::DriverCard::DriverCard(): Card's ATR: " << zizu_rav::bytes2hexstr(atr) << std::endl;
}

void ConsoleObserver::fileStarted(const merlocard::FileEvent& file)
{
    // Only files of the second-generation application get the "G2 " prefix before their
    // hexadecimal identifier.
    const char* application = file.application == merlocard::Application::SECOND_GENERATION ? "G2 " : "";
    std::cerr << "Downloading " << application << "0x" << zizu_rav::bytes2hexstr(file.fid)
              << ", length: " << file.length << ", signed: " << (file.isSigned ? 1 : 0) << std::endl;
}

void ConsoleObserver::fileDone(const merlocard::FileEvent&)
{
    // No newline is written, so the marks of successive files build up on one line.
    std::cout << '+';
}
