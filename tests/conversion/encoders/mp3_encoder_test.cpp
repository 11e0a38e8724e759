/*
 * Runs convertOneFile with an MP3 row against several encoder programs: ones that fail in a given
 * way, a path to no program at all, a program that stops reading, and the real encoder under an
 * injected full disk. After each run it checks that the result reports the failure or the stop and
 * that the output folder is empty. Every test writes the same three-second stereo WAV source into
 * a TemporaryFolder. Each test builds AudioFormats around the program under test, so conversion
 * reaches that program rather than any other.
 */
#include "conversion/file_conversion.h"
#include "conversion/encoders/mp3_encoder.h"
#include "conversion/write_faults.h"
#include "support/audio_fixtures.h"
#include "support/one_file.h"
#include "support/system.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;

namespace
{
    // The output row that all three tests pass to convertOneFile.
    constexpr int mp3Row = 5;

    /** Three seconds of stereo: far more than a pipe holds, so an encoder
        that stops reading is met while the audio still flows. */
    juce::File writeSource (const TemporaryFolder& folder)
    {
        juce::WavAudioFormat wav;
        return writeSignal (folder["song.wav"], wav, { 44100.0, 2, 16, 3 * 44100, 1, {} });
    }

    // Reads the process id from the given file and asks the support helper whether that process
    // runs; an empty or non-numeric file gives getIntValue's 0.
    bool processIsAlive (const juce::File& pidFile)
    {
        return testing_support::processIsAlive (pidFile.loadFileAsString().trim().getIntValue());
    }
}

TEST (Mp3Encoder, EveryWayTheEncoderFailsIsReportedAndLeavesNoFile)
{
    TemporaryFolder folder;
    const auto source = writeSource (folder);

    struct Case { const char* behaviour; juce::String reasonPart; };

    // behaviour is the mode handed to standInEncoder, and nullptr means no program, which the loop
    // turns into a path that does not exist. reasonPart only has to appear somewhere in the
    // failure text.
    const Case cases[] = {
        { nullptr,       "no MP3 encoder" },
        { "failing",     "failed (exit code 3): cannot encode" },
        { "silent",      "wrote no file" },
        { "refusing",    "exit code 1): unknown option" },
        { "crashing",    crashedEncoderReason() },
    };

    for (const auto& c : cases)
    {
        const juce::String name (c.behaviour != nullptr ? c.behaviour : "missing");
        SCOPED_TRACE (name);
        const auto program = c.behaviour != nullptr ? standInEncoder (folder.get(), c.behaviour) : folder["no-such-encoder"];
        const AudioFormats formats (program);
        const auto out = folder[name + "-out"];
        // Each case gets its own empty folder, so the child count below sees only what that case
        // left behind.
        out.createDirectory();

        OutputNames names;
        const auto result = convertOneFile (formats, source, mp3Row, out, names);

        EXPECT_FALSE (result.converted);
        EXPECT_TRUE (result.failure.contains (c.reasonPart)) << result.failure;
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "no partial file is left";
    }
}

TEST (Mp3Encoder, AStopEndsAnEncoderThatNoLongerReadsAndLeavesNoFile)
{
    TemporaryFolder folder;
    const auto source = writeSource (folder);
    const auto encoder = standInEncoder (folder.get(), "stuck");
    const auto pidFile = encoder.getSiblingFile (encoder.getFileName() + ".pid");
    const AudioFormats formats (encoder);

    // stop is the flag convertOneFile is given to watch. returned lets the stopper thread give up
    // if the conversion ends before the pid file names a live process, so the join below cannot
    // wait forever.
    std::atomic<bool> stop { false };
    std::atomic<bool> returned { false };

    // Stops once the encoder runs; by then the audio fills its pipe.
    std::thread stopper ([&]
    {
        while (! processIsAlive (pidFile) && ! returned)
            juce::Thread::sleep (5);

        stop = true;
    });

    const auto out = folder["out"];
    out.createDirectory();
    OutputNames names;
    const auto result = convertOneFile (formats, source, mp3Row, out, names, stop);
    // This is set only after convertOneFile has returned, whether or not the stopper ever raised
    // stop.
    returned = true;
    stopper.join();

    EXPECT_FALSE (result.converted);
    EXPECT_TRUE (result.stopped);
    EXPECT_EQ (result.failure, "");
    EXPECT_FALSE (processIsAlive (pidFile)) << "the encoder was ended";
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (Mp3Encoder, ADiskThatFillsWhileTheEncoderWritesFailsTheFileAndLeavesNothing)
{
    TemporaryFolder folder;
    const auto source = writeSource (folder);
    // This case uses the real program that Mp3Encoder::findProgram finds, not one made by
    // standInEncoder.
    const AudioFormats formats (Mp3Encoder::findProgram());
    const auto out = folder["out"];
    out.createDirectory();

    // The fault is in force for the life of this Scope, so it covers the whole conversion below.
    // The expected failure text is what the diskFull kind makes a write report.
    const WriteFaults::Scope fault (WriteFaults::Kind::diskFull, 4000);
    OutputNames names;
    const auto result = convertOneFile (formats, source, mp3Row, out, names);

    EXPECT_FALSE (result.converted);
    EXPECT_EQ (result.failure, "writing failed: No space left on device");
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}
