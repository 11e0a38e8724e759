#include "conversion/file_conversion.h"
#include "conversion/encoders/mp3_encoder.h"
#include "support/audio_fixtures.h"
#include "support/one_file.h"

#include <gtest/gtest.h>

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
