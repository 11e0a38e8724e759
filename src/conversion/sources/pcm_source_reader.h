#pragma once

#include "conversion/source_reader.h"

/** Where and how the samples of an uncompressed file lie: interleaved
    frames of one container size, from dataStart on. */
struct PcmLayout
{
    enum class Encoding
    {
        signedInteger,
        unsignedInteger,   ///< offset binary, as 8-bit WAV samples are
        floatingPoint
    };

    unsigned int channels = 0;
    int bytesPerSample = 0;        ///< 1 to 4 for integers, 4 or 8 for floats
    unsigned int bits = 0;         ///< the significant bits, as the header gives them
    Encoding encoding = Encoding::signedInteger;
    bool littleEndian = true;
    double sampleRate = 0.0;
    juce::int64 dataStart = 0;
    juce::int64 frames = 0;

    juce::int64 getBytesPerFrame() const noexcept { return (juce::int64) channels * bytesPerSample; }

    /** Why the sample format cannot be read, or an empty text: integers of 1
        to 32 significant bits in containers of 1 to 4 bytes, 32- and 64-bit floats. */
    juce::String checkSampleFormat() const;

    /** Whole frames in the bytes from dataStart to the end of a stream of totalBytes. */
    juce::int64 framesIn (juce::int64 totalBytes) const noexcept;
};

/** Reads the frames of a PcmLayout, and fails, saying how much was there,
    when the stream ends before them. */
class PcmSourceReader : public SourceReader
{
public:
    PcmSourceReader (juce::InputStream* stream, const juce::String& typeName, const PcmLayout& layout);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    void decode (const char* frames, int numFrames, int* const* destChannels, int numDestChannels, int offset) const;

    PcmLayout layout;
    juce::HeapBlock<char> scratch;
    int framesPerChunk = 1;
};
