/*
 * Checks that OutputNames.claim returns the asked-for file when it is free, and otherwise the
 * first "name (n).ext" that is neither on disk, as a file or a folder, nor claimed earlier from
 * the same OutputNames.
 */
#include "conversion/output_names.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

using testing_support::TemporaryFolder;

TEST (OutputNames, TakenNamesGetTheFirstFreeNumberedName)
{
    TemporaryFolder folder;
    folder["song.wav"].replaceWithText ("existing");
    folder["song (1).wav"].replaceWithText ("existing");
    folder["take (2).flac"].createDirectory();

    OutputNames names;

    // song.wav and song (1).wav are on disk, so the first free number is 2.
    EXPECT_EQ (names.claim (folder["song.wav"]), folder["song (2).wav"]);
    EXPECT_EQ (names.claim (folder["song.wav"]), folder["song (3).wav"]) << "a name claimed in the run is taken";
    EXPECT_EQ (names.claim (folder["new.wav"]), folder["new.wav"]);
    EXPECT_EQ (names.claim (folder["noext"]), folder["noext"]);
    EXPECT_EQ (names.claim (folder["noext"]), folder["noext (1)"]);
    EXPECT_EQ (names.claim (folder["take.flac"]), folder["take.flac"]);
    EXPECT_EQ (names.claim (folder["take.flac"]), folder["take (1).flac"]);
    // take (2).flac exists as a folder, so the third claim skips 2 and takes 3.
    EXPECT_EQ (names.claim (folder["take.flac"]), folder["take (3).flac"]) << "a folder of that name is taken too";
}
