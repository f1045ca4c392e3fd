// Run by the --exec runner's tests as the command: writes what it got into the file named by its last-but-one
// argument (the download's path): each argument, each descriptor it was started with and its signal masks.

#include <dirent.h>

#include <fstream>
#include <string>

namespace {

// Every open descriptor but the one that lists them.
std::string descriptorLines()
{
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (!descriptors) {
        return "cannot list descriptors\n";
    }
    std::string lines;
    const int listing = ::dirfd(descriptors);
    for (const dirent* entry; (entry = ::readdir(descriptors));) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && std::stoi(name) != listing) {
            lines += "fd " + name + '\n';
        }
    }
    ::closedir(descriptors);
    return lines;
}

std::string signalMaskLines()
{
    std::string lines;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigIgn:") || line.starts_with("SigBlk:")) {
            lines += line + '\n';
        }
    }
    return lines;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        return 2;
    }
    std::string report = descriptorLines() + signalMaskLines();
    for (int i = 1; i < argc; ++i) {
        report += "arg " + std::string(argv[i]) + '\n';
    }
    std::ofstream(argv[argc - 2]) << report;
    return 0;
}
