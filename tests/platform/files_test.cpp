/*
 * Tests PlatformFiles in four areas: moving a finished part file to its name without overwriting
 * anything, creating exactly one folder level, converting sources and outputs whose paths pass 260
 * characters, and held files. A held file marks an output in progress, and removeIfAbandoned must
 * skip it. The held-file test follows one file through its life: create, write by name, prepare,
 * move and release. It then checks what happens to files released without a move or removed while
 * held.
 */
#include "platform/files.h"
#include "support/audio_fixtures.h"
#include "support/one_file.h"

#include <gtest/gtest.h>

using namespace testing_support;
using PlatformFiles::MoveResult;

TEST (PlatformFiles, MovingNeverReplacesAnExistingFileAndUnhidesWhatItMoves)
{
    TemporaryFolder folder;
    // Part name next to its target; markAsTemporary hides it, as the next check confirms.
    const auto part = folder[".target.wav.1f.part"];
    part.replaceWithText ("new audio");
    PlatformFiles::markAsTemporary (part);
    EXPECT_TRUE (part.isHidden());

    folder["target.wav"].replaceWithText ("the user's file");

    juce::String error;
    // A taken target gives targetExists, and both the user's file and the part are left as they
    // were.
    EXPECT_EQ (PlatformFiles::moveWithoutReplacing (part, folder["target.wav"], error), MoveResult::targetExists);
    EXPECT_EQ (folder["target.wav"].loadFileAsString(), "the user's file");
    EXPECT_TRUE (part.existsAsFile());

    // A free target is taken: the content arrives, the hidden mark is gone and the source no
    // longer exists.
    EXPECT_EQ (PlatformFiles::moveWithoutReplacing (part, folder["free.wav"], error), MoveResult::moved);
    EXPECT_EQ (folder["free.wav"].loadFileAsString(), "new audio");
    EXPECT_FALSE (folder["free.wav"].isHidden());
    EXPECT_FALSE (part.exists());

    // A missing source gives failed, with a reason written to error.
    EXPECT_EQ (PlatformFiles::moveWithoutReplacing (folder["missing"], folder["other.wav"], error), MoveResult::failed);
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (PlatformFiles, AFolderIsCreatedOneLevelAtATime)
{
    TemporaryFolder folder;
    juce::String error;

    EXPECT_TRUE (PlatformFiles::createFolder (folder["Drums"], error)) << error;
    EXPECT_TRUE (folder["Drums"].isDirectory());
    EXPECT_TRUE (PlatformFiles::createFolder (folder["Drums"], error)) << "an existing folder is fine";

    // A nested path whose parent is missing fails, and no parent is created.
    EXPECT_FALSE (PlatformFiles::createFolder (folder["Bass/Synth"], error));
    EXPECT_FALSE (folder["Bass"].exists()) << "no parent is made";

    folder["taken"].replaceWithText ("a file");
    EXPECT_FALSE (PlatformFiles::createFolder (folder["taken"], error));
    EXPECT_EQ (error, "a file has its name");
}

// Paths past the 260 characters that Windows once allowed, in the source's
// folder and the destination's alike.
TEST (PlatformFiles, SourcesAndOutputsOnPathsLongerThan260CharactersConvert)
{
    TemporaryFolder folder;
    auto deep = folder.get();

    // Appends long child names until the path has at least 300 characters; createDirectory below
    // makes the whole chain.
    while (deep.getFullPathName().length() < 300)
        deep = deep.getChildFile ("a folder with a rather long name to make the path longer");

    const auto sources = deep.getChildFile ("in");
    const auto out = deep.getChildFile ("out");
    ASSERT_TRUE (sources.createDirectory());
    ASSERT_TRUE (out.createDirectory());

    juce::WavAudioFormat wav;
    const auto source = writeSignal (sources.getChildFile ("take.wav"), wav, { 44100.0, 2, 16, 3000, 1, {} });
    ASSERT_GT (PlatformFiles::getRegularFileSize (source), 0);

    const AudioFormats formats;
    OutputNames names;

    // The MP3 encoder is another program, which is given the long path.
    for (const auto& [formatIndex, name] : { std::pair (12, "take.flac"), std::pair (4, "take.mp3") })
    {
        // The MP3 case is skipped when no encoder is found, and the final count allows for that.
        if (formatIndex == 4 && ! formats.hasMp3Encoder())
            continue;

        const auto outcome = convertOneFile (formats, source, formatIndex, out, names);

        ASSERT_TRUE (outcome.converted) << outcome.failure;
        EXPECT_EQ (outcome.output, out.getChildFile (name));
        EXPECT_GT (outcome.output.getFullPathName().length(), 260);
        // MP3 may differ from 3000 frames by up to 1152, the sample count of one MP3 frame; FLAC
        // must match exactly.
        EXPECT_NEAR ((double) probe (outcome.output).frames, 3000.0, formatIndex == 4 ? 1152.0 : 0.0);
    }

    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), formats.hasMp3Encoder() ? 2 : 1)
        << "nothing else was written, under a shortened name or any other";
}

// A run holds each file it writes until the file is complete; another run
// that looks for files left by stopped runs must leave it alone, and a held
// file is still written by whoever opens it by its name.
TEST (PlatformFiles, OnlyAFileNoRunHoldsIsRemovedAsAbandoned)
{
    TemporaryFolder folder;
    juce::String error;

    // A second create at a taken name returns null and leaves error empty.
    auto held = PlatformFiles::createHeldFile (folder["held.part"], error);
    ASSERT_NE (held, nullptr) << error;
    EXPECT_EQ (PlatformFiles::createHeldFile (folder["held.part"], error), nullptr);
    EXPECT_TRUE (error.isEmpty()) << "a taken name is no failure, only taken: " << error;

    {
        // A separate stream opened by name writes into the held file, showing that the hold does
        // not block writes.
        juce::FileOutputStream writer (held->getFile());
        ASSERT_TRUE (writer.openedOk());
        writer.writeText ("audio", false, false, nullptr);
    }

    // While the file is held, removeIfAbandoned leaves it and its content in place.
    EXPECT_EQ (PlatformFiles::removeIfAbandoned (held->getFile(), error), PlatformFiles::AbandonedFile::leftAlone);
    EXPECT_EQ (held->getFile().loadFileAsString(), "audio");

    // prepareForMove comes before the move; releasing the handle afterwards leaves the moved file
    // intact.
    held->prepareForMove();
    ASSERT_EQ (PlatformFiles::moveWithoutReplacing (held->getFile(), folder["done.wav"], error), MoveResult::moved) << error;
    held.reset();
    EXPECT_EQ (folder["done.wav"].loadFileAsString(), "audio");

    // Left by a run that ended without removing it.
    auto left = PlatformFiles::createHeldFile (folder["left.part"], error);
    ASSERT_NE (left, nullptr) << error;
    // Releasing without removing leaves the file on disk. removeIfAbandoned then removes it, and a
    // second call, with no file left, reports leftAlone.
    left.reset();
    EXPECT_TRUE (folder["left.part"].existsAsFile());
    EXPECT_EQ (PlatformFiles::removeIfAbandoned (folder["left.part"], error), PlatformFiles::AbandonedFile::removed) << error;
    EXPECT_FALSE (folder["left.part"].exists());
    EXPECT_EQ (PlatformFiles::removeIfAbandoned (folder["left.part"], error), PlatformFiles::AbandonedFile::leftAlone);

    auto dropped = PlatformFiles::createHeldFile (folder["dropped.part"], error);
    ASSERT_NE (dropped, nullptr) << error;
    // remove deletes the file while the handle still holds it.
    dropped->remove();
    EXPECT_FALSE (folder["dropped.part"].exists());

    // A folder that does not exist is a real failure, unlike a taken name.
    EXPECT_EQ (PlatformFiles::createHeldFile (folder["no such folder/x.part"], error), nullptr);
    EXPECT_TRUE (error.isNotEmpty()) << "a folder that takes no file is a failure, with the reason";
}
