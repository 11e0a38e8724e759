/*
 * Checks that converting a WAV to an MP3 row through an external encoder reports each way the
 * encoder can fail or be stopped, and that the output folder is left empty afterwards. Each test
 * writes a three-second stereo source and builds AudioFormats around an encoder program: a path
 * never created, a shell script, or the program found by Mp3Encoder::findProgram. It then calls
 * convertOneFile into a freshly made folder. The stop test runs a second thread that raises the
 * stop flag once the scripted encoder has written its pid. The disk-full test holds a WriteFaults
 * scope around the conversion instead.
 */
#include "conversion/file_conversion.h"
#include "conversion/mp3_encoder.h"
#include "conversion/write_faults.h"
#include "support/audio_fixtures.h"
#include "support/one_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace testing_support;

namespace
{
    // Row 5 of the output table is "192kbps MP3", so every conversion here goes through the
    // encoder.
    constexpr int mp3Row = 5;

    /** Three seconds of stereo: far more than a pipe holds, so an encoder
        that stops reading is met while the audio still flows. */
    juce::File writeSource (const TemporaryFolder& folder)
    {
        juce::WavAudioFormat wav;
        // 3 * 44100 frames at 44100 Hz gives the three seconds.
        return writeSignal (folder["song.wav"], wav, { 44100.0, 2, 16, 3 * 44100, 1, {} });
    }

    bool processIsAlive (const juce::File& pidFile)
    {
        // An empty or unreadable pid file gives 0 here, and the pid > 0 test turns that into false
        // rather than calling kill (0, 0), which would address the caller's own process group.
        const auto pid = pidFile.loadFileAsString().trim().getIntValue();
        // Signal 0 sends nothing; kill only reports whether the process still exists and can be
        // signalled.
        return pid > 0 && ::kill (pid, 0) == 0;
    }
}

TEST (Mp3Encoder, EveryWayTheEncoderFailsIsReportedAndLeavesNoFile)
{
    TemporaryFolder folder;
    const auto source = writeSource (folder);
    const auto lame = Mp3Encoder::findProgram().getFullPathName();

    struct Case { const char* name; juce::String script; const char* reasonPart; };

    // Each script is run as the encoder, and reasonPart must appear somewhere in the failure text.
    // An empty script leaves the program path at a file that is never created.
    const Case cases[] = {
        { "missing",         {},                                                           "no MP3 encoder" },
        { "failing",         "cat > /dev/null\necho 'cannot encode' >&2\nexit 3",          "failed (exit code 3): cannot encode" },
        { "silent",          "cat > /dev/null\nexit 0",                                    "wrote no file" },
        { "refusing",        "echo 'unknown option' >&2\nexit 1",                          "exit code 1): unknown option" },
        { "killed mid-file", "head -c 4096 > /dev/null\nkill -9 $$",                       "ended by signal 9" },
        // The operating system's file size limit fails the real encoder's
        // writes as a full disk would.
        { "disk full",       "ulimit -f 16\ntrap '' XFSZ\nexec '" + lame + "' \"$@\"",     "Error writing mp3 output" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto program = c.script.isEmpty() ? folder["no-such-encoder"]
                                                : writeScript (folder[juce::String (c.name) + ".sh"], c.script);
        const AudioFormats formats (program);
        const auto out = folder[c.name];
        out.createDirectory();

        OutputNames names;
        const auto result = convertOneFile (formats, source, mp3Row, out, names);

        EXPECT_FALSE (result.converted);
        EXPECT_TRUE (result.failure.contains (c.reasonPart)) << result.failure;
        // Counting files and directories with "*" means any leftover, whether a temporary file or
        // a folder, fails the case.
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "no partial file is left";
    }
}

TEST (Mp3Encoder, AStopEndsAnEncoderThatNoLongerReadsAndLeavesNoFile)
{
    TemporaryFolder folder;
    const auto source = writeSource (folder);
    const auto pidFile = folder["encoder.pid"];
    // The script writes its own pid, then exec turns that same process into sleep, which never
    // reads its input, so the pipe fills and the conversion blocks.
    const AudioFormats formats (writeScript (folder["stuck.sh"], "echo $$ > '" + pidFile.getFullPathName() + "'\nexec sleep 600"));

    std::atomic<bool> stop { false };
    std::atomic<bool> returned { false };

    // Stops once the encoder runs; by then the audio fills its pipe.
    std::thread stopper ([&]
    {
        // Checking returned as well lets the thread end, and the join below finish, even if
        // convertOneFile comes back before the pid file ever appears.
        while (! processIsAlive (pidFile) && ! returned)
            juce::Thread::sleep (5);

        stop = true;
    });

    const auto out = folder["out"];
    out.createDirectory();
    OutputNames names;
    const auto result = convertOneFile (formats, source, mp3Row, out, names, stop);
    // Set before the join so the stopper's loop cannot wait forever.
    returned = true;
    stopper.join();

    EXPECT_FALSE (result.converted);
    EXPECT_EQ (result.failure, "stopped");
    // The pid is read again after the call returns, so this proves the stop ended the encoder
    // process and did not merely give up on it.
    EXPECT_FALSE (processIsAlive (pidFile)) << "the encoder was ended";
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (Mp3Encoder, ADiskThatFillsWhileTheEncoderWritesFailsTheFileAndLeavesNothing)
{
    TemporaryFolder folder;
    const auto source = writeSource (folder);
    const AudioFormats formats (Mp3Encoder::findProgram());
    const auto out = folder["out"];
    out.createDirectory();

    // Held for the whole conversion below; the expected failure is the operating system's text for
    // a full disk.
    const WriteFaults::Scope fault (WriteFaults::Kind::diskFull, 4000);
    OutputNames names;
    const auto result = convertOneFile (formats, source, mp3Row, out, names);

    EXPECT_FALSE (result.converted);
    EXPECT_EQ (result.failure, "writing failed: No space left on device");
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}
