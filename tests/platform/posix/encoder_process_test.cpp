#include "conversion/file_conversion.h"
#include "conversion/encoders/mp3_encoder.h"
#include "support/audio_fixtures.h"
#include "platform/encoder_process.h"
#include "support/one_file.h"
#include "support/system.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

// The operating system's file size limit fails the real encoder's writes as
// a full disk would, which shows what the encoder says then.
TEST (PosixEncoderProcess, AnEncoderThatCannotWriteItsOutputFailsTheFileWithItsReason)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto source = writeSignal (folder["song.wav"], wav, { 44100.0, 2, 16, 3 * 44100, 1, {} });
    const auto lame = Mp3Encoder::findProgram().getFullPathName();
    const AudioFormats formats (writeScript (folder["limited.sh"], "ulimit -f 16\ntrap '' XFSZ\nexec '" + lame + "' \"$@\""));
    const auto out = folder["out"];
    out.createDirectory();

    OutputNames names;
    const auto result = convertOneFile (formats, source, 5, out, names);

    EXPECT_FALSE (result.converted);
    EXPECT_TRUE (result.failure.contains ("Error writing mp3 output")) << result.failure;
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "no partial file is left";
}

// A process killed outright takes its encoders with it: otherwise they would
// read to the end of their input and go on writing their temporary files,
// and one that waits, as this stand-in does, would run on for good.
TEST (PosixEncoderProcess, AnEncoderEndsWithTheProcessThatStartedIt)
{
    TemporaryFolder folder;
    const auto stuck = standInEncoder (folder.get(), "stuck");
    const juce::File pidFile (stuck.getFullPathName() + ".pid");

    const auto starter = ::fork();
    ASSERT_GE (starter, 0);

    if (starter == 0)
    {
        const std::atomic<bool> stop { false };
        EncoderProcess encoder ("the stand-in", stop);
        juce::String failure;

        if (encoder.start ({ stuck.getFullPathName(), folder["out.mp3"].getFullPathName() }, failure))
            ::sleep (60);

        ::_exit (1);
    }

    // The stand-in writes its id once it runs.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    while (pidFile.loadFileAsString().trim().getIntValue() <= 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);

    const auto encoder = (pid_t) pidFile.loadFileAsString().trim().getIntValue();
    ::kill (starter, SIGKILL);
    int status = 0;
    ::waitpid (starter, &status, 0);
    ASSERT_GT (encoder, 0) << "the stand-in never started";

    const auto ended = juce::Time::getMillisecondCounter() + 10000;

    while (processIsAlive (encoder) && juce::Time::getMillisecondCounter() < ended)
        juce::Thread::sleep (10);

    EXPECT_FALSE (processIsAlive (encoder)) << "the encoder outlived the process that started it";

    if (processIsAlive (encoder))
        ::kill (encoder, SIGKILL);
}
