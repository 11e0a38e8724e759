/*
 * Reads uncompressed interleaved samples laid out as a PcmLayout describes and turns each into the
 * framework's 32-bit form. readSamples seeks to the wanted frame, reads whole frames in chunks of
 * at most 64 KiB into a scratch buffer, and decode splits each chunk per channel. Templates fix
 * the byte order and sample size, so the inner loops carry no branches. Integers end
 * left-justified in an int, while floats and doubles end as the bit pattern of a 32-bit float, as
 * usesFloatingPointData expects.
 */
#include "pcm_source_reader.h"

#include <cstring>

namespace
{
    constexpr int scratchBytes = 1 << 16;

    // Joins the bytes most significant first, then shifts the result to the top of 32 bits: a
    // little-endian 24-bit sample with bytes 01 02 03 gives 0x030201 and then 0x03020100.
    template <int bytes, bool littleEndian>
    juce::uint32 assemble (const unsigned char* sample) noexcept
    {
        juce::uint32 value = 0;

        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | sample[littleEndian ? bytes - 1 - i : i];

        return value << (32 - 8 * bytes);
    }

    template <int bytes, bool littleEndian>
    void decodeIntegers (const unsigned char* source, int stride, int numFrames, int* destination, bool offsetBinary) noexcept
    {
        // Flipping the top bit after left-justifying turns offset binary into two's complement:
        // the 8-bit silence value 0x80 becomes 0x80000000 and then 0.
        const auto flip = offsetBinary ? 0x80000000u : 0u;

        for (int i = 0; i < numFrames; ++i, source += stride)
            destination[i] = (int) (assemble<bytes, littleEndian> (source) ^ flip);
    }

    template <bool littleEndian>
    void decodeFloats (const unsigned char* source, int stride, int numFrames, int* destination) noexcept
    {
        for (int i = 0; i < numFrames; ++i, source += stride)
        {
            const auto bits = assemble<4, littleEndian> (source);
            // The float's bits are copied whole, not converted, as the int buffers carry float bit
            // patterns for floating-point sources.
            std::memcpy (destination + i, &bits, sizeof (bits));
        }
    }

    template <bool littleEndian>
    void decodeDoubles (const unsigned char* source, int stride, int numFrames, int* destination) noexcept
    {
        for (int i = 0; i < numFrames; ++i, source += stride)
        {
            // The two halves are taken in file order; in a little-endian file the high half is the
            // last four bytes.
            const auto high = (juce::uint64) assemble<4, littleEndian> (source + (littleEndian ? 4 : 0));
            const auto low = (juce::uint64) assemble<4, littleEndian> (source + (littleEndian ? 0 : 4));
            const auto bits = (high << 32) | low;
            double value;
            std::memcpy (&value, &bits, sizeof (value));
            // Doubles are narrowed to float, the only floating-point form the output buffers hold.
            const auto single = (float) value;
            std::memcpy (destination + i, &single, sizeof (single));
        }
    }

    template <bool littleEndian>
    void decodeChannel (const PcmLayout& layout, const unsigned char* source, int stride, int numFrames, int* destination) noexcept
    {
        if (layout.encoding == PcmLayout::Encoding::floatingPoint)
        {
            if (layout.bytesPerSample == 8)
                decodeDoubles<littleEndian> (source, stride, numFrames, destination);
            else
                decodeFloats<littleEndian> (source, stride, numFrames, destination);

            return;
        }

        const auto offsetBinary = layout.encoding == PcmLayout::Encoding::unsignedInteger;

        // checkSampleFormat keeps integer containers to 1 to 4 bytes, so the default case handles
        // 4 bytes.
        switch (layout.bytesPerSample)
        {
            case 1:  decodeIntegers<1, littleEndian> (source, stride, numFrames, destination, offsetBinary); break;
            case 2:  decodeIntegers<2, littleEndian> (source, stride, numFrames, destination, offsetBinary); break;
            case 3:  decodeIntegers<3, littleEndian> (source, stride, numFrames, destination, offsetBinary); break;
            default: decodeIntegers<4, littleEndian> (source, stride, numFrames, destination, offsetBinary); break;
        }
    }
}

// Checks only the container size and the significant bits; for example, 20 significant bits in a
// 2-byte container give "20-bit samples in 16-bit containers".
juce::String PcmLayout::checkSampleFormat() const
{
    if (encoding == Encoding::floatingPoint)
        return bytesPerSample == 4 || bytesPerSample == 8 ? juce::String()
                                                          : juce::String (bytesPerSample * 8) + "-bit floating-point samples";

    if (bytesPerSample < 1 || bytesPerSample > 4)
        return juce::String (bytesPerSample * 8) + "-bit samples";

    if (bits < 1 || bits > (unsigned int) bytesPerSample * 8)
        return juce::String (bits) + "-bit samples in " + juce::String (bytesPerSample * 8) + "-bit containers";

    return {};
}

juce::int64 PcmLayout::framesIn (juce::int64 totalBytes) const noexcept
{
    const auto frameBytes = getBytesPerFrame();
    // Bytes short of a whole frame are dropped, and a stream ending before dataStart gives 0:
    // stereo 16-bit data from byte 44 in a 1046-byte stream gives (1046 - 44) / 4 = 250 frames.
    return frameBytes > 0 ? juce::jmax ((juce::int64) 0, totalBytes - dataStart) / frameBytes : 0;
}

PcmSourceReader::PcmSourceReader (juce::InputStream* stream, const juce::String& typeName, const PcmLayout& pcmLayout)
    : SourceReader (stream, typeName), layout (pcmLayout)
{
    sampleRate = layout.sampleRate;
    numChannels = layout.channels;
    bitsPerSample = layout.encoding == PcmLayout::Encoding::floatingPoint ? (unsigned int) layout.bytesPerSample * 8
                                                                          : layout.bits;
    usesFloatingPointData = layout.encoding == PcmLayout::Encoding::floatingPoint;
    lengthInSamples = layout.frames;

    // A chunk is as many whole frames as fit in 64 KiB, and at least one: stereo 24-bit frames of
    // 6 bytes give 10922 frames in 65532 bytes.
    framesPerChunk = juce::jmax (1, scratchBytes / (int) layout.getBytesPerFrame());
    scratch.malloc ((size_t) framesPerChunk * (size_t) layout.getBytesPerFrame());
}

bool PcmSourceReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    clearBeyondEnd (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

    if (numSamples <= 0)
        return true;

    const auto frameBytes = (int) layout.getBytesPerFrame();

    // Every call seeks from dataStart, so reads in any order land on the right frame.
    if (! input->setPosition (layout.dataStart + startSampleInFile * frameBytes))
        return fail (SourceFailure::endsEarly (startSampleInFile, lengthInSamples, sampleRate));

    auto position = startSampleInFile;

    while (numSamples > 0)
    {
        const auto wanted = juce::jmin (numSamples, framesPerChunk);
        // A short read keeps only its whole frames; the bytes of a cut frame are dropped.
        const auto got = juce::jmax (0, input->read (scratch, wanted * frameBytes)) / frameBytes;

        // The frames that did arrive are decoded before the short read is reported, so the buffer
        // holds every frame the file had.
        decode (scratch, got, destChannels, numDestChannels, startOffsetInDestBuffer);

        if (got < wanted)
            return fail (SourceFailure::endsEarly (position + got, lengthInSamples, sampleRate));

        startOffsetInDestBuffer += got;
        numSamples -= got;
        position += got;
    }

    return true;
}

void PcmSourceReader::decode (const char* frames, int numFrames, int* const* destChannels, int numDestChannels, int offset) const
{
    const auto stride = (int) layout.getBytesPerFrame();
    // Output channels beyond the layout's are left untouched here, as are layout channels beyond
    // the output's.
    const auto channels = juce::jmin (numDestChannels, (int) layout.channels);

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* destination = destChannels[channel];

        if (destination == nullptr)
            continue;

        // A channel's first sample lies channel * bytesPerSample bytes into the frame, and each
        // next sample lies one whole frame later.
        const auto* source = reinterpret_cast<const unsigned char*> (frames) + channel * layout.bytesPerSample;

        if (layout.littleEndian)
            decodeChannel<true> (layout, source, stride, numFrames, destination + offset);
        else
            decodeChannel<false> (layout, source, stride, numFrames, destination + offset);
    }
}
