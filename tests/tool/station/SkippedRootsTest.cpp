/*
 * Checks that SkippedRoots::news returns, from each list of skipped root files, only those whose
 * path is new or whose reason has changed since the last call. One object keeps its memory from
 * call to call, and a file that drops out of a list is reported again when it comes back.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station/SkippedRoots.h"

namespace {

using merlocard::verifier::SkippedFile;
using testing::ElementsAre;
using testing::Field;
using testing::IsEmpty;

TEST(SkippedRoots, AreSaidOncePerFileAndChangeNotOncePerDownload)
{
    SkippedRoots said;
    const SkippedFile readme{"/etc/roots/README", "not a root"};
    const SkippedFile stray{"/etc/roots/x.bin", "144 bytes expected"};

    EXPECT_THAT(said.news({readme}), ElementsAre(Field(&SkippedFile::path, readme.path)));
    EXPECT_THAT(said.news({readme}), IsEmpty());
    EXPECT_THAT(said.news({readme, stray}), ElementsAre(Field(&SkippedFile::path, stray.path)));
    // Same path, new reason: only the changed entry comes back, and it carries its new reason.
    EXPECT_THAT(said.news({readme, {stray.path, "unreadable"}}),
                ElementsAre(Field(&SkippedFile::reason, "unreadable")));
    EXPECT_THAT(said.news({readme}), IsEmpty());
    // Stray left the list on the call before, and its reason is back to the first one, so it is
    // news again.
    EXPECT_THAT(said.news({readme, stray}), ElementsAre(Field(&SkippedFile::path, stray.path)));
}

} // namespace
