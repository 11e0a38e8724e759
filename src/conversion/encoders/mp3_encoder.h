#pragma once

#include "conversion/output_encoder.h"
#include "platform/encoder_process.h"

#include <atomic>

/** Makes an MP3 file with the external LAME encoder program.

    The encoder writes the temporary output itself. It runs while the audio
    is decoded, taking raw PCM through a pipe on its standard input. The
    program is started without a shell, a stop request ends it, and when it
    fails the reason carries its exit status and the last line it printed. */
class Mp3Encoder : public OutputEncoder
{
public:
    Mp3Encoder (const juce::File& program, const juce::File& temporaryFile, double sampleRate,
                int bitsPerSample, int qualityOptionIndex, const std::atomic<bool>& stopRequested);
    ~Mp3Encoder() override;

    bool write (const int* const* channels, int numFrames) override;
    bool finish() override;

    /** The encoder at the application's default location if it is there,
        else the one beside this program, else the first on the search path,
        else a file that does not exist. */
    static juce::File findProgram();

    /** The default location: under the user's application-data folder. */
    static juce::File getDefaultLocation();

    static bool isRunnable (const juce::File& program);

    /** The bit depths the encoder takes its input at. */
    static bool acceptsBitsPerSample (int bits) noexcept { return bits == 16 || bits == 24; }

private:
    juce::StringArray encoderArguments() const;
    bool encoderOutputIsAllowed();

    juce::File program;
    juce::File temporaryFile;
    double sampleRate;
    int bitsPerSample;
    int qualityOptionIndex;

    EncoderProcess process;
    juce::HeapBlock<char> interleaved;
    size_t interleavedCapacity = 0;

    JUCE_DECLARE_NON_COPYABLE (Mp3Encoder)
};
