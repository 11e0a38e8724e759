#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
    };

    ToolRun runTool (juce::StringArray arguments)
    {
        arguments.insert (0, TLK_TOOL_PATH);
        ToolRun result;
        result.exitCode = run (arguments, &result.output);
        return result;
    }
}

TEST (Tlkconvert, UsageErrorsExitWithTwo)
{
    TemporaryFolder folder;
    const auto file = folder["a.wav"].getFullPathName();

    const juce::StringArray cases[] = {
        {},
        { "--bogus", file },
        { "-f", "17", file },
        { "-f", "16 bit wav", file },
        { "-j", "0", file },
        { "-j", "x", file },
        { "-o", folder["missing"].getFullPathName(), file },
        { file, "-f" },
    };

    for (const auto& arguments : cases)
    {
        const auto result = runTool (arguments);
        EXPECT_EQ (result.exitCode, 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains ("Usage:")) << arguments.joinIntoString (" ");
    }
}

TEST (Tlkconvert, InformationOptions)
{
    const auto formats = runTool ({ "--list-formats" });
    EXPECT_EQ (formats.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (formats.output.trim());
    ASSERT_EQ (lines.size(), 13);
    EXPECT_EQ (lines[0], "0\t16 bit WAV");
    EXPECT_EQ (lines[12], "12\tFLAC (high compression)");

    const auto version = runTool ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.output.trim(), "tlkconvert 1.0.2");

    const auto help = runTool ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("-f FORMAT"));
}

TEST (Tlkconvert, ConvertsABatchInParallelAndNamesEverySkippedOrFailedFile)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto out = folder["out"];
    out.createDirectory();

    juce::StringArray arguments { "-f", "24 bit WAV", "-o", out.getFullPathName(), "-j", "2" };

    for (int i = 0; i < 5; ++i)
        arguments.add (writeSignal (folder["f" + juce::String (i) + ".flac"], flac,
                                    { 44100.0, 2, 16, 20000 + i, (juce::uint32) i, {} }).getFullPathName());

    folder["damaged.wav"].replaceWithText ("RIFF nonsense");
    arguments.add (folder["damaged.wav"].getFullPathName());
    arguments.add (folder["notes.txt"].getFullPathName());
    arguments.add (folder["SHOUT.WAV"].getFullPathName());

    const auto result = runTool (arguments);
    EXPECT_EQ (result.exitCode, 1);

    for (const auto name : { "damaged.wav", "notes.txt", "SHOUT.WAV" })
        EXPECT_TRUE (result.output.contains (folder[name].getFullPathName() + ": ")) << result.output;

    for (int i = 0; i < 5; ++i)
    {
        const auto decoded = probe (out.getChildFile ("f" + juce::String (i) + ".wav"));
        EXPECT_EQ (decoded.bits, 24);
        EXPECT_EQ (decoded.frames, 20000 + i);
    }

    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 5);
}

TEST (Tlkconvert, EveryFileConvertedExitsWithZeroAndNeverReplacesAFile)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto source = writeSignal (folder["song.wav"], wav, { 48000.0, 1, 16, 12000, 1, {} });

    for (const auto expected : { "song.flac", "song (1).flac" })
    {
        const auto result = runTool ({ "-f", "12", "-o", folder.get().getFullPathName(), source.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (result.output.trim(), folder[expected].getFullPathName());
        EXPECT_EQ (probe (folder[expected]).channels, 2);
    }
}

TEST (Tlkconvert, AnOutputThatCannotBeWrittenInFullLeavesNothingBehind)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto source = writeSignal (folder["long.wav"], wav, { 44100.0, 2, 16, 44100 * 20, 1, {} });
    const auto out = folder["out"];
    out.createDirectory();

    // A file size limit stands in for a full disk: writes beyond it fail.
    juce::String output;
    const auto exitCode = run ({ "sh", "-c", "trap '' XFSZ; ulimit -f 1000; exec \"$0\" \"$@\"",
                                 TLK_TOOL_PATH, "-f", "1", "-o", out.getFullPathName(), source.getFullPathName() },
                               &output);

    EXPECT_EQ (exitCode, 1);
    EXPECT_TRUE (output.contains ("failed: writing failed: ")) << output;
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "no partial or temporary file";
}
