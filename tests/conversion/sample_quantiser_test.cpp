#include "conversion/sample_quantiser.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    constexpr juce::uint64 anySeed = 0x5eed;

    int leftJustified (juce::int64 step, int bits)
    {
        return (int) (juce::uint32) ((juce::uint64) step << (32 - bits));
    }

    int floatBits (float value)
    {
        int bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    /** A 24-bit step as an integer or a float source delivers it. */
    int sourceSample (juce::int64 step24, bool isFloat)
    {
        return isFloat ? floatBits ((float) ((double) step24 / 8388608.0)) : leftJustified (step24, 24);
    }

    std::vector<int> sourceSamples (const std::vector<juce::int64>& steps24, bool isFloat)
    {
        std::vector<int> samples;

        for (const auto step : steps24)
            samples.push_back (sourceSample (step, isFloat));

        return samples;
    }

    /** Quantises 24-bit steps, from an integer or a float source, to 16 bits
        in blocks of the given size; gives the 16-bit steps. */
    std::vector<juce::int64> to16Bits (const std::vector<juce::int64>& steps24, bool isFloat, size_t blockSize,
                                       juce::uint64 seed = anySeed, int channel = 0)
    {
        auto samples = sourceSamples (steps24, isFloat);
        SampleQuantiser quantiser (isFloat, isFloat ? 32 : 24, 16, seed);

        for (size_t start = 0; start < samples.size(); start += blockSize)
            quantiser.process (channel, samples.data() + start, (int) juce::jmin (blockSize, samples.size() - start));

        std::vector<juce::int64> steps;

        for (const auto sample : samples)
        {
            EXPECT_EQ (sample & 0xffff, 0) << "no more than 16 significant bits";
            steps.push_back (sample >> 16);
        }

        return steps;
    }
}

TEST (SampleQuantiser, IntegerSamplesNoDeeperThanTheTargetPassUnchanged)
{
    std::vector<int> samples { leftJustified (32767, 16), leftJustified (-32768, 16), leftJustified (1, 16), 0 };
    const auto original = samples;

    for (const auto targetBits : { 16, 24 })
    {
        SampleQuantiser (false, 16, targetBits, anySeed).process (0, samples.data(), (int) samples.size());
        EXPECT_EQ (samples, original) << targetBits;
    }
}

TEST (SampleQuantiser, DitherLeavesSamplesBetweenStepsWhereTheyLieOnAverageWithTheSameNoiseEverywhere)
{
    // TPDF dither of one step either way: the mean of the output is the
    // source's value, and the error's power is a quarter of a step squared
    // wherever between two steps the value lies. Plain rounding would put
    // every copy on the nearest step.
    const juce::int64 cases[] = { 0x40, -0xc0, 0x80, 0x123456, -0x2a0001 };
    constexpr size_t count = 20000;

    for (const auto isFloat : { false, true })
    {
        for (const auto step24 : cases)
        {
            SCOPED_TRACE ((isFloat ? "float " : "integer ") + juce::String::toHexString (step24));
            const auto steps = to16Bits (std::vector<juce::int64> (count, step24), isFloat, count);
            const auto exact = (double) step24 / 256.0;
            double sum = 0.0, sumOfSquares = 0.0, largest = 0.0;

            for (const auto step : steps)
            {
                const auto error = (double) step - exact;
                sum += error;
                sumOfSquares += error * error;
                largest = juce::jmax (largest, std::abs (error));
            }

            EXPECT_NEAR (sum / count, 0.0, 0.02);
            EXPECT_NEAR (sumOfSquares / count, 0.25, 0.02);
            EXPECT_LE (largest, 1.5);
        }
    }
}

TEST (SampleQuantiser, DitherAtTheEdgesOfTheRangeClipsInsteadOfWrapping)
{
    struct Case { juce::int64 step24; juce::int64 lowest16; juce::int64 highest16; };

    const Case cases[] = {
        { 0x7fffff, 32767, 32767 },
        { 0x7fff7f, 32766, 32767 },
        { -0x7fffc0, -32768, -32767 },
    };

    for (const auto isFloat : { false, true })
    {
        for (const auto& c : cases)
        {
            const auto steps = to16Bits (std::vector<juce::int64> (5000, c.step24), isFloat, 5000);
            const auto [lowest, highest] = std::minmax_element (steps.begin(), steps.end());
            EXPECT_GE (*lowest, c.lowest16) << c.step24;
            EXPECT_LE (*highest, c.highest16) << c.step24;
        }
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
            int sample = floatBits ((float) ((double) step / (double) top));
            SampleQuantiser (true, 32, bits, anySeed).process (0, &sample, 1);
            EXPECT_EQ (sample, leftJustified (step, bits)) << bits << " bits, step " << step;
        }
    }
}

TEST (SampleQuantiser, FloatsOutsideTheRangeClipAndAreCountedAndNotANumberBecomesSilence)
{
    // Full scale itself, either way, is no over.
    std::vector<int> samples { floatBits (1.5f), floatBits (-7.0f), floatBits (std::numeric_limits<float>::quiet_NaN()),
                               floatBits (1.0f), floatBits (-1.0f), floatBits (std::nextafter (1.0f, 2.0f)) };
    SampleQuantiser quantiser (true, 32, 16, anySeed);
    quantiser.process (0, samples.data(), 3);
    quantiser.process (1, samples.data() + 3, (int) samples.size() - 3);

    EXPECT_EQ (samples, (std::vector<int> { leftJustified (32767, 16), leftJustified (-32768, 16), 0,
                                            leftJustified (32767, 16), leftJustified (-32768, 16), leftJustified (32767, 16) }));
    EXPECT_EQ (quantiser.getClippedSamples(), 3);
    EXPECT_EQ (quantiser.getClippedPeak(), 7.0f);
}

TEST (SampleQuantiser, RunsOfSamplesOnStepsStayExactWhereverBlocksEnd)
{
    // Silence, and a passage of 16-bit audio, inside 24-bit audio that is
    // dithered; a run one sample too short to end the dither is dithered
    // with the audio around it.
    constexpr int runLength = SampleQuantiser::exactRunLength;
    std::vector<juce::int64> steps24;
    std::vector<bool> mustStayExact;
    std::pair<size_t, size_t> shortRun;

    const auto append = [&] (int count, auto&& stepAt, bool exact)
    {
        for (int i = 0; i < count; ++i)
        {
            steps24.push_back (stepAt (i));
            mustStayExact.push_back (exact);
        }
    };

    const auto silence = [] (int) { return (juce::int64) 0; };
    const auto sixteenBits = [] (int i) { return (juce::int64) 256 * ((i * 7919) % 2001 - 1000); };
    const auto between = [] (int i) { return (juce::int64) 256 * ((i * 104729) % 4001 - 2000) + 1 + i % 255; };

    append (100, silence, true);
    append (200, between, false);
    append (runLength, sixteenBits, true);
    append (200, between, false);
    shortRun.first = steps24.size();
    append (runLength - 1, silence, false);
    shortRun.second = steps24.size();
    append (100, between, false);
    append (runLength, silence, true);
    append (150, between, false);
    append (500, silence, true);

    for (const auto isFloat : { false, true })
    {
        for (const auto blockSize : { steps24.size(), (size_t) 37, (size_t) 1 })
        {
            SCOPED_TRACE (juce::String (isFloat ? "float" : "integer") + ", blocks of " + juce::String (blockSize));
            const auto steps = to16Bits (steps24, isFloat, blockSize);

            for (size_t i = 0; i < steps.size(); ++i)
            {
                const auto exact = (double) steps24[i] / 256.0;

                if (mustStayExact[i])
                {
                    ASSERT_EQ ((double) steps[i], exact) << i;
                }
                else
                {
                    ASSERT_LE (std::abs ((double) steps[i] - exact), 1.5) << i;
                }
            }

            if (blockSize == steps24.size())
            {
                EXPECT_TRUE (std::any_of (steps.begin() + (std::ptrdiff_t) shortRun.first, steps.begin() + (std::ptrdiff_t) shortRun.second,
                                          [] (juce::int64 step) { return step != 0; }));
            }
        }
    }
}

TEST (SampleQuantiser, ASourceWithNothingBetweenStepsIsNeverDithered)
{
    // 16-bit audio in a 24-bit or float file, whose runs of silence are all
    // shorter than the run that ends the dither.
    std::vector<juce::int64> steps24;

    for (int i = 0; i < 9000; ++i)
        steps24.push_back (i % 7 == 0 ? 0 : (juce::int64) 256 * ((i * 7919) % 65536 - 32768));

    for (const auto isFloat : { false, true })
    {
        auto expected = steps24;

        for (auto& step : expected)
            step /= 256;

        EXPECT_EQ (to16Bits (steps24, isFloat, 1000), expected) << isFloat;
    }
}

TEST (SampleQuantiser, TheDitherFollowsTheSourcesSeedAndEachChannelHasItsOwn)
{
    const std::vector<juce::int64> steps24 (4096, 0x40);
    const auto seed = SampleQuantiser::ditherSeedFor ("take 1.wav", 48000);
    const auto first = to16Bits (steps24, false, 4096, seed, 0);

    EXPECT_EQ (first, to16Bits (steps24, false, 4096, SampleQuantiser::ditherSeedFor ("take 1.wav", 48000), 0));
    EXPECT_NE (first, to16Bits (steps24, false, 4096, seed, 1));
    EXPECT_NE (first, to16Bits (steps24, false, 4096, SampleQuantiser::ditherSeedFor ("take 2.wav", 48000), 0));
    EXPECT_NE (first, to16Bits (steps24, false, 4096, SampleQuantiser::ditherSeedFor ("take 1.wav", 48001), 0));
}
