// Times the download verifier on complete downloads of the simulated card, per profile and curve: the
// check of one file alone, and with the roots read afresh as every download and --verify read them.
#include "verifier/verifyDownload.h"

#include "CardDownload.h"
#include "Curves.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Profile {
    const char* name;
    simcard::Profile profile;
    simcard::Curve curve;
};

constexpr Profile PROFILES[]{
    {"G1", simcard::Profile::G1, simcard::Curve::NIST_P256},
    {"G2 version 2, NIST P-256", simcard::Profile::G2_V2, simcard::Curve::NIST_P256},
    {"G2 version 2, brainpoolP256r1", simcard::Profile::G2_V2, simcard::Curve::BRAINPOOL_P256},
    {"G2 version 2, brainpoolP384r1", simcard::Profile::G2_V2, simcard::Curve::BRAINPOOL_P384},
    {"G2 version 2, brainpoolP512r1", simcard::Profile::G2_V2, simcard::Curve::BRAINPOOL_P512},
};

merlocard::verifier::Roots testRoots(simcard::Curve curve)
{
    merlocard::verifier::Roots roots = merlocard::verifier::Roots::builtIn();
    // The key directories hold more than roots; what is no root is skipped.
    roots.addDirectories({SIMCARD_KEYS_DIR, std::filesystem::path(SIMCARD_G2_KEYS_DIR)
                                                / std::string(simcard::parametersOf(curve).name)});
    return roots;
}

template <typename Work>
double medianMilliseconds(int runs, Work&& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
    std::printf("%-32s %9s %11s %14s %20s\n", "download", "bytes", "signatures", "verify (ms)", "roots + verify (ms)");
    for (const Profile& profile : PROFILES) {
        simcard::Options options;
        options.profile = profile.profile;
        options.curve = profile.curve;
        simcard::SimulatedDriverCard card(options);
        const auto file = carddownload::fileOf(carddownload::downloadRecords(card));
        const auto roots = testRoots(profile.curve);
        const auto report = merlocard::verifier::verifyDownload(file, roots);
        if (!report.verified()) {
            std::fprintf(stderr, "%s: the download does not verify\n", profile.name);
            return 1;
        }
        const double verify = medianMilliseconds(runs, [&] { merlocard::verifier::verifyDownload(file, roots); });
        const double withRoots = medianMilliseconds(
            runs, [&] { merlocard::verifier::verifyDownload(file, testRoots(profile.curve)); });
        std::printf("%-32s %9zu %11zu %14.3f %20.3f\n", profile.name, file.size(), report.signaturesChecked, verify,
                    withRoots);
    }
    return 0;
}
