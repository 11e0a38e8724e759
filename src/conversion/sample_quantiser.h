#pragma once

#include "sample_block.h"

/** Turns the blocks of one file, channel by channel as its reader delivers
    them, into the samples a writer of targetBits bits takes: left-justified
    integers that hold no more than targetBits significant bits.

    Integer sources no deeper than the target pass unchanged, which keeps
    lossless rows exact. Floats are scaled by 2^(targetBits - 1), the inverse
    of how integer formats are read, so an integer file that went through a
    float format comes back to the same samples; not-a-number becomes
    silence, and values beyond full scale are clipped, and counted.

    Where the output holds fewer bits than the source, a sample that falls
    between two steps of the output gets TPDF dither, up to one step either
    way, before it is rounded: what is lost then becomes a steady noise floor
    instead of distortion that follows the signal. A run of samples that sit
    on steps already is left exact when it is at least exactRunLength long,
    so digital silence stays silent and audio of a shallower depth held in a
    deeper file comes through bit for bit; shorter runs inside dithered audio
    are dithered with it, so that its noise floor has no holes.

    Whether a run is that long depends on samples a block may end before,
    so each block comes with the samples that follow it (see process), and
    the length of the run it ends with is carried to the next block: the
    output is then the same however the source is cut into blocks.

    The dither is a pseudo-random sequence per channel that starts from a
    seed made from the source (see ditherSeedFor), so a source converts to
    the same bytes on every run and every platform.
*/
class SampleQuantiser
{
public:
    /** How many samples on steps in a row are left exact. A real signal
        between the output's steps lands on one now and then, at zero
        crossings mostly, but practically never on 32 in a row, so its dither
        does not drop in and out with the music; while any pause or fade to
        silence is longer than 32 samples, under a millisecond at the usual
        rates. */
    static constexpr int exactRunLength = 32;

    /** How many of the samples after a block process() needs to see to
        know whether the run of samples on steps the block ends with is
        exactRunLength long: the run holds one sample of the block at least. */
    static constexpr int followingSamplesNeeded = exactRunLength - 1;
    static_assert (followingSamplesNeeded <= SampleBlock::numFramesAhead, "a block holds the samples the quantiser looks at after it");

    /** Integers passed through unchanged. */
    SampleQuantiser() noexcept;

    SampleQuantiser (bool sourceIsFloat, int sourceBits, int targetBits, juce::uint64 ditherSeed) noexcept;

    /** The seed of a source's dither: a 64-bit FNV-1a hash of its file name
        (UTF-8) and its length. The folder is left out, as the machines of a
        batch may find a shared library under different paths. */
    static juce::uint64 ditherSeedFor (const juce::String& fileName, juce::int64 lengthInFrames) noexcept;

    /** Turns the next numSamples samples of a channel, 0 or 1, into the
        writer's, in place. The numFollowing samples after them are the
        source's next ones, read to decide about the run the block ends with
        and left as they are: followingSamplesNeeded of them, or fewer where
        the source ends after them. */
    void process (int channel, int* samples, int numSamples, int numFollowing) noexcept;

    /** How many samples of a float source so far lay beyond full scale
        (magnitude above 1) and were clipped to it. */
    juce::int64 getClippedSamples() const noexcept { return clippedSamples; }

    /** The largest magnitude among the clipped samples, full scale being 1;
        0 when none were clipped. */
    float getClippedPeak() const noexcept { return clippedPeak; }

private:
    void countOvers (const int* samples, int numSamples) noexcept;

    struct ChannelState
    {
        juce::uint64 generator = 0;
        juce::int64 samplesOnStepsInARow = 0;
    };

    bool sourceIsFloat = false;
    int sourceBits = 32;
    int targetBits = 32;
    bool ditherBetweenSteps = false;
    std::array<ChannelState, SampleBlock::numChannels> channels;
    juce::int64 clippedSamples = 0;
    float clippedPeak = 0.0f;
};
