#pragma once

#include "reporting_output_stream.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** Encodes the audio of one output into its temporary file.

    Samples arrive as two channels of left-justified integers at the bit depth
    the encoder was made for. When everything has been written, finish()
    completes the file; an encoder that is destroyed without finishing leaves
    a file that its owner removes. */
class OutputEncoder
{
public:
    virtual ~OutputEncoder() = default;

    /** Encodes frames of both channels; false, with the reason kept, when the
        data could not be taken. */
    virtual bool write (const int* const* channels, int numFrames) = 0;

    /** Completes the file once every frame has been written; false, with the
        reason kept, when it could not be completed. */
    virtual bool finish() = 0;

    const juce::String& getFailure() const noexcept { return failure; }

protected:
    bool fail (const juce::String& reason);

    juce::String failure;
};

/** An output that the engine encodes itself, with one of the framework's
    audio format writers (or one of ours on the same interface) writing
    through a buffered stream that reports what the file system refused. */
class FormatOutputEncoder : public OutputEncoder
{
public:
    /** Creates the temporary file and the format's writer on it; check
        getFailure() to know whether this worked. */
    FormatOutputEncoder (juce::AudioFormat& format, const juce::File& temporaryFile, double sampleRate,
                         int numChannels, int bitsPerSample, int qualityOptionIndex);
    ~FormatOutputEncoder() override;

    bool write (const int* const* channels, int numFrames) override;
    bool finish() override;

private:
    StreamReport streamReport;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
