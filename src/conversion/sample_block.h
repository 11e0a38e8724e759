#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** Two channels of sample frames, allocated once and reused for every block
    of every file. Samples are held as the 32-bit integers that audio format
    readers and writers exchange: left-justified integers, or the bit
    patterns of floats for readers that decode to floating point. */
class SampleBlock
{
public:
    static constexpr int numChannels = 2;

    /** Small enough that a block, and what the encoder makes of it, stay in
        a core's own cache: with blocks four times as large, two workers
        slowed each other down by about a tenth. */
    static constexpr int numFrames = 16384;

    SampleBlock();

    int* const* getChannels() noexcept { return channels.data(); }

private:
    juce::HeapBlock<int> storage;
    std::array<int*, numChannels> channels {};

    JUCE_DECLARE_NON_COPYABLE (SampleBlock)
};

namespace SampleQuantiser
{
    /** Turns a block of one channel, as a reader delivered it, into the samples a
        writer of targetBits bits takes: left-justified integers that hold no
        more than targetBits significant bits, rounded to the nearest step.

        Integer sources no deeper than the target pass unchanged, which keeps
        lossless rows exact. Floats are scaled by 2^(targetBits - 1), the
        inverse of how integer formats are read, so an integer file that went
        through a float format comes back to the same samples. */
    void toWriterSamples (int* samples, int numSamples, bool sourceIsFloat,
                          int sourceBits, int targetBits) noexcept;
}
