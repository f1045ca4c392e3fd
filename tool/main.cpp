#include <clocale>
#include <string>
#include <vector>

#include "cli/downloadTool.h"

int main(int argc, char* argv[])
{
    // Names are printed in the terminal's character set.
    std::setlocale(LC_CTYPE, "");
    return runDownloadTool(std::vector<std::string>(argv + 1, argv + argc));
}
