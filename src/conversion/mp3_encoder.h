#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

/** Writes MP3 files with an external LAME encoder program.

    The writer collects the audio in a temporary WAV file; encode() then runs
    the encoder on it as a child process, with every path as a separate
    argument and no shell in between, and copies the encoded file into the
    output stream. Unlike a writer that encodes when it is destroyed, it says
    whether the encoder ran and produced a file, and a writer that is
    destroyed without encode() never starts the encoder at all.
*/
class Mp3EncoderFormat : public juce::AudioFormat
{
public:
    explicit Mp3EncoderFormat (const juce::File& encoderProgram);

    /** The encoder at the application's default location if it is there,
        else the first "lame" on the search path, else a file that does not exist. */
    static juce::File findEncoder();

    /** The default location: under the user's application-data folder. */
    static juce::File getDefaultEncoderLocation();

    const juce::File& getEncoderProgram() const noexcept { return encoderProgram; }
    bool hasEncoder() const;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;
    juce::StringArray getQualityOptions() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate,
                                              unsigned int numChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadata,
                                              int qualityOptionIndex) override;

private:
    juce::File encoderProgram;
};

class Mp3EncoderWriter : public juce::AudioFormatWriter
{
public:
    Mp3EncoderWriter (juce::OutputStream* stream, const juce::File& encoderProgram,
                      juce::StringArray encoderOptions, double sampleRate,
                      unsigned int numChannels, unsigned int bitsPerSample);
    ~Mp3EncoderWriter() override;

    bool isReady() const noexcept { return wavWriter != nullptr; }

    /** Lets go of the output stream without deleting it. */
    void releaseStreamUnowned() noexcept { output = nullptr; }

    bool write (const int** samples, int numSamples) override;

    /** Runs the encoder on everything written so far and copies its result into
        the output stream. Returns false, with the reason, when the encoder is
        missing, fails, is stopped through the flag or writes nothing. */
    bool encode (const std::atomic<bool>& stopRequested, juce::String& failure);

private:
    juce::File encoderProgram;
    juce::StringArray encoderOptions;
    juce::TemporaryFile collectedAudio { ".wav" };
    std::unique_ptr<juce::AudioFormatWriter> wavWriter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mp3EncoderWriter)
};
