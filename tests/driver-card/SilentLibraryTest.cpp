/*
 * Checks that the library writes nothing to standard output or error. The cases are a successful
 * download and stamp, a refused signature, and a card removed mid-download. StandardOutputs sends
 * both descriptors into one temporary file for its lifetime, and that file's size is the result.
 */
#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "DriverCard.h"
#include "Error.h"
#include "support/CardInReader.h"

namespace {

using testsupport::CardInReader;

// Points file descriptors 1 and 2 at one temporary file while it lives, whatever writes to them.
class StandardOutputs {
public:
    StandardOutputs()
        : file(std::tmpfile()),
          savedOut(::dup(STDOUT_FILENO)),
          savedErr(::dup(STDERR_FILENO))
    {
        // Flushes first so output buffered before the redirect does not land in the file.
        flushAll();
        ::dup2(::fileno(file), STDOUT_FILENO);
        ::dup2(::fileno(file), STDERR_FILENO);
    }
    ~StandardOutputs()
    {
        // Flushes while still redirected, so output buffered during the test reaches the file
        // before the descriptors are restored.
        flushAll();
        ::dup2(savedOut, STDOUT_FILENO);
        ::dup2(savedErr, STDERR_FILENO);
        ::close(savedOut);
        ::close(savedErr);
        std::fclose(file);
    }
    // A copy would close the saved descriptors and the file a second time.
    StandardOutputs(const StandardOutputs&) = delete;
    StandardOutputs& operator=(const StandardOutputs&) = delete;

    long bytesWritten() const
    {
        // Empties the stdio buffers first so the file size includes what they still held.
        flushAll();
        struct stat status{};
        ::fstat(::fileno(file), &status);
        return status.st_size;
    }

private:
    static void flushAll()
    {
        std::fflush(stdout);
        std::fflush(stderr);
    }

    std::FILE* file;
    int savedOut;
    int savedErr;
};

simcard::Options secondGenerationCard(std::vector<simcard::ForcedAnswer> forcedAnswers = {})
{
    simcard::Options options;
    options.profile = simcard::Profile::G2_V2;
    options.forcedAnswers = std::move(forcedAnswers);
    return options;
}

TEST(DriverCardLibrary, WritesNothingToStandardOutputOrErrorWhetherTheDownloadSucceedsOrFails)
{
    long written = 0;
    {
        const StandardOutputs outputs;
        merlocard::DownloadObserver quiet;
        {
            CardInReader reader(secondGenerationCard());
            merlocard::DriverCard card(reader.connect(), quiet);
            card.downloadDriverID();
            card.downloadESMData();
            card.updateLastDownloadTime();
        }
        {
            // The card answers the signature request with 69 85.
            CardInReader reader(secondGenerationCard({{{0x00, 0x2A, 0x9E, 0x9A}, {0x69, 0x85}}}));
            merlocard::DriverCard card(reader.connect(), quiet);
            EXPECT_THROW(card.downloadESMData(), std::runtime_error);
        }
        {
            // The card disappears after 30 commands, so the download fails in transport rather
            // than on a card answer.
            CardInReader reader(testsupport::cardRemovedAfter(30));
            merlocard::DriverCard card(reader.connect(), quiet);
            EXPECT_THROW(card.downloadESMData(), zizu_rav::ScardError);
        }
        // Read inside the scope but checked after it, so a failing check prints to the real
        // outputs.
        written = outputs.bytesWritten();
    }
    EXPECT_EQ(written, 0);
}

} // namespace
