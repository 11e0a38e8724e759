/*
 * Checks SampleQuantiser::toWriterSamples, which rewrites left-justified 32-bit samples in place
 * for a writer of fewer bits: integer sources already shallow enough stay as they are, deeper ones
 * round to the nearest step and clip at the range, and float bit patterns map back to the integer
 * steps they came from.
 */
#include "conversion/sample_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // Puts an integer step at the top of a 32-bit word, e.g. step 1 at 16 bits gives 0x10000; the
    // unsigned shift keeps negative steps defined, -1 at 16 bits giving 0xffff0000.
    int leftJustified (juce::int64 step, int bits)
    {
        return (int) (juce::uint32) ((juce::uint64) step << (32 - bits));
    }

    // The float's bit pattern as an int, the form in which float samples pass through the
    // quantiser.
    int floatBits (float value)
    {
        int bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }
}

TEST (SampleQuantiser, IntegerSamplesNoDeeperThanTheTargetPassUnchanged)
{
    std::vector<int> samples { leftJustified (32767, 16), leftJustified (-32768, 16), leftJustified (1, 16), 0 };
    const auto original = samples;

    SampleQuantiser::toWriterSamples (samples.data(), (int) samples.size(), false, 16, 16);
    EXPECT_EQ (samples, original);

    // A 16-bit source into a 24-bit target has nothing to lose, so it stays untouched too.
    SampleQuantiser::toWriterSamples (samples.data(), (int) samples.size(), false, 16, 24);
    EXPECT_EQ (samples, original);
}

TEST (SampleQuantiser, DeeperIntegerSamplesAreRoundedToTheNearestStepWithoutWrapping)
{
    struct Case { juce::int64 source24; juce::int64 expected16; };

    const Case cases[] = {
        { 0x7fffff, 32767 },     // the top would round up past the range
        { 0x7fff7f, 32767 },
        { 0x000080, 1 },         // exactly half a step rounds up
        { 0x00007f, 0 },
        { -0x000080, 0 },
        { -0x000081, -1 },
        { -0x800000, -32768 },
    };

    for (const auto& c : cases)
    {
        // E.g. 0x000080 is 128 of 256 sub-steps, exactly 0.5 of a 16-bit step, so it rounds up to
        // 1.
        int sample = leftJustified (c.source24, 24);
        SampleQuantiser::toWriterSamples (&sample, 1, false, 24, 16);
        EXPECT_EQ (sample, leftJustified (c.expected16, 16)) << c.source24;
    }
}

TEST (SampleQuantiser, FloatsMapBackToTheIntegersTheyWereReadFrom)
{
    // An integer format is read as step / 2^(bits - 1); writing must invert
    // that exactly, also for the largest positive step.
    for (const auto bits : { 16, 24 })
    {
        const auto top = (juce::int64) 1 << (bits - 1);

        for (const auto step : { top - 1, top / 2, (juce::int64) 1, (juce::int64) 0, (juce::int64) -1, -top / 2 - 1, -top })
        {
            // Through double to float: every 16- and 24-bit step divided by 2^(bits - 1) fits a
            // float's 24-bit significand exactly.
            int sample = floatBits ((float) ((double) step / (double) top));
            SampleQuantiser::toWriterSamples (&sample, 1, true, 32, bits);
            EXPECT_EQ (sample, leftJustified (step, bits)) << bits << " bits, step " << step;
        }
    }
}

TEST (SampleQuantiser, FloatsOutsideTheRangeClipAndNotANumberBecomesSilence)
{
    std::vector<int> samples { floatBits (1.5f), floatBits (-7.0f), floatBits (std::numeric_limits<float>::quiet_NaN()),
                               floatBits (1.0f) };
    // 1.0 scales to 32768, one past the top, so it clips like 1.5 does.
    SampleQuantiser::toWriterSamples (samples.data(), (int) samples.size(), true, 32, 16);

    EXPECT_EQ (samples, (std::vector<int> { leftJustified (32767, 16), leftJustified (-32768, 16), 0,
                                            leftJustified (32767, 16) }));
}
