/*
 * Checks that TemporaryFiles::createFor makes its file beside the output, with a name that
 * isTemporaryName accepts and that fits PlatformFiles::maxNameLength. It also checks that
 * isTemporaryName turns down names that are close to a temporary name. Last, it checks that
 * removeAbandoned deletes only temporary files whose holder was released, and leaves alone held
 * files, lookalikes, outputs and folders that don't exist.
 */
#include "conversion/temporary_files.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST (TemporaryFiles, OnlyTheNamesOfTemporaryFilesAreTakenForThem)
{
    TemporaryFolder folder;
    // Nineteen copies of a 13-character phrase plus the extension give a 252-character name, which
    // leaves little room for what a temporary name adds. The length check below shows that the
    // result still fits.
    const auto longName = juce::String::repeatedString ("a long title ", 19) + ".flac";

    for (const auto& output : { folder["take.wav"], folder["Take 1 (2).aiff"], folder[longName] })
    {
        juce::String error;
        const auto held = TemporaryFiles::createFor (output, error);
        ASSERT_NE (held, nullptr) << error;
        const auto name = held->getFile().getFileName();
        EXPECT_TRUE (TemporaryFiles::isTemporaryName (name)) << name;
        EXPECT_EQ (held->getFile().getParentDirectory(), folder.get());
        EXPECT_LE (PlatformFiles::nameLength (name), PlatformFiles::maxNameLength);
    }

    const juce::String unique = "0123456789abcdef01234567";

    // Each name below is wrong in exactly one way compared with the name accepted at the end: the
    // leading dot, the tag's length or case, the suffix, a separator, the output name, or a 'g'
    // where the accepted name has an 'f'.
    for (const auto& name : { juce::String ("take.wav"),
                              "take.wav." + unique + ".part",                  // not hidden
                              ".take.wav." + unique.dropLastCharacters (1) + ".part",
                              ".take.wav." + unique + "8.part",
                              ".take.wav." + unique.toUpperCase() + ".part",
                              ".take.wav." + unique + ".part.txt",
                              ".take.wav" + unique + ".part",
                              ".notes.txt." + unique + ".part",                // not an output's name
                              ".wav." + unique + ".part",
                              ".." + unique + ".part",
                              ".take~0123456789abcdeg." + unique + ".part" })
        EXPECT_FALSE (TemporaryFiles::isTemporaryName (name)) << name;

    EXPECT_TRUE (TemporaryFiles::isTemporaryName (".take~0123456789abcdef." + unique + ".part"));
}

TEST (TemporaryFiles, FilesLeftByStoppedRunsAreRemovedAndNoOthers)
{
    TemporaryFolder folder;
    juce::String error;

    auto leftBehind = TemporaryFiles::createFor (folder["one.flac"], error);
    ASSERT_NE (leftBehind, nullptr) << error;
    const auto leftFile = leftBehind->getFile();
    // Releasing the holder leaves its file on disk, as a stopped run would.
    leftBehind.reset();

    // This holder stays alive, so its file counts as still being written and must survive removal.
    const auto stillWritten = TemporaryFiles::createFor (folder["two.flac"], error);
    ASSERT_NE (stillWritten, nullptr) << error;

    const auto lookalike = folder[".notes.txt.0123456789abcdef01234567.part"];
    ASSERT_TRUE (lookalike.replaceWithText ("someone else's"));
    ASSERT_TRUE (folder["one.flac"].replaceWithText ("an output"));

    // A missing folder in the list must not add a failure.
    const auto removal = TemporaryFiles::removeAbandoned ({ folder.get(), folder["no such folder"] });

    // Only leftFile counts. The lookalike's ".notes.txt" is not an output's name, and "one.flac"
    // is not hidden.
    EXPECT_EQ (removal.removed, 1);
    EXPECT_TRUE (removal.failures.empty());
    EXPECT_FALSE (leftFile.exists());
    EXPECT_TRUE (stillWritten->getFile().existsAsFile());
    EXPECT_TRUE (lookalike.existsAsFile());
    EXPECT_TRUE (folder["one.flac"].existsAsFile());
}
