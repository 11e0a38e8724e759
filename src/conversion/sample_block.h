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

    /** Frames held after a block's own: the start of the next block, read
        with it so that the quantiser sees what follows (see
        SampleQuantiser::process). */
    static constexpr int numFramesAhead = 32;

    SampleBlock();

    int* const* getChannels() noexcept { return channels.data(); }

private:
    juce::HeapBlock<int> storage;
    std::array<int*, numChannels> channels {};

    JUCE_DECLARE_NON_COPYABLE (SampleBlock)
};
