#include "conversion/sample_quantiser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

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

    /** The samples, and after them silence to show the quantiser: samples
        on steps among them are then in a run long enough to stay exact. */
    std::vector<int> followedBySilence (std::vector<int> samples)
    {
        samples.insert (samples.end(), (size_t) SampleQuantiser::followingSamplesNeeded, 0);
        return samples;
    }

    std::vector<int> sourceSamples (const std::vector<juce::int64>& steps24, bool isFloat)
    {
        std::vector<int> samples;

        for (const auto step : steps24)
            samples.push_back (sourceSample (step, isFloat));

        return samples;
    }

    /** Quantises 24-bit steps, from an integer or a float source, to 16 bits
        in blocks that begin where blockStarts says, each shown the samples
        after it as a converter reads them; gives the 16-bit steps. */
    std::vector<juce::int64> to16BitsInBlocks (const std::vector<juce::int64>& steps24, bool isFloat, std::vector<size_t> blockStarts,
                                               juce::uint64 seed = anySeed, int channel = 0)
    {
        auto samples = sourceSamples (steps24, isFloat);
        SampleQuantiser quantiser (isFloat, isFloat ? 32 : 24, 16, seed);
        blockStarts.push_back (samples.size());

        for (size_t block = 0; block + 1 < blockStarts.size(); ++block)
        {
            const auto start = blockStarts[block];
            const auto end = blockStarts[block + 1];
            const auto following = juce::jmin ((size_t) SampleQuantiser::followingSamplesNeeded, samples.size() - end);
            quantiser.process (channel, samples.data() + start, (int) (end - start), (int) following);
        }

        std::vector<juce::int64> steps;

        for (const auto sample : samples)
        {
            EXPECT_EQ (sample & 0xffff, 0) << "no more than 16 significant bits";
            steps.push_back (sample >> 16);
        }

        return steps;
    }

    /** Where two outputs first differ; -1 where they are the same. */
    std::ptrdiff_t firstDifference (const std::vector<juce::int64>& a, const std::vector<juce::int64>& b)
    {
        if (a.size() != b.size())
            return (std::ptrdiff_t) std::min (a.size(), b.size());

        const auto difference = std::mismatch (a.begin(), a.end(), b.begin());
        return difference.first == a.end() ? -1 : difference.first - a.begin();
    }

    std::vector<size_t> startsOfBlocksOf (size_t blockSize, size_t total)
    {
        std::vector<size_t> starts;

        for (size_t start = 0; start < total; start += blockSize)
            starts.push_back (start);

        return starts;
    }

    std::vector<juce::int64> to16Bits (const std::vector<juce::int64>& steps24, bool isFloat, size_t blockSize,
                                       juce::uint64 seed = anySeed, int channel = 0)
    {
        return to16BitsInBlocks (steps24, isFloat, startsOfBlocksOf (blockSize, steps24.size()), seed, channel);
    }
}

TEST (SampleQuantiser, IntegerSamplesNoDeeperThanTheTargetPassUnchanged)
{
    std::vector<int> samples { leftJustified (32767, 16), leftJustified (-32768, 16), leftJustified (1, 16), 0 };
    const auto original = samples;

    for (const auto targetBits : { 16, 24 })
    {
        SampleQuantiser (false, 16, targetBits, anySeed).process (0, samples.data(), (int) samples.size(), 0);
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
            auto samples = followedBySilence ({ floatBits ((float) ((double) step / (double) top)) });
            SampleQuantiser (true, 32, bits, anySeed).process (0, samples.data(), 1, SampleQuantiser::followingSamplesNeeded);
            EXPECT_EQ (samples[0], leftJustified (step, bits)) << bits << " bits, step " << step;
        }
    }
}

TEST (SampleQuantiser, FloatsOutsideTheRangeClipAndAreCountedAndNotANumberBecomesSilence)
{
    // Full scale itself, either way, is no over.
    auto first = followedBySilence ({ floatBits (1.5f), floatBits (-7.0f), floatBits (std::numeric_limits<float>::quiet_NaN()) });
    auto second = followedBySilence ({ floatBits (1.0f), floatBits (-1.0f), floatBits (std::nextafter (1.0f, 2.0f)) });
    SampleQuantiser quantiser (true, 32, 16, anySeed);
    quantiser.process (0, first.data(), 3, SampleQuantiser::followingSamplesNeeded);
    quantiser.process (1, second.data(), 3, SampleQuantiser::followingSamplesNeeded);

    EXPECT_EQ (std::vector<int> (first.begin(), first.begin() + 3),
               (std::vector<int> { leftJustified (32767, 16), leftJustified (-32768, 16), 0 }));
    EXPECT_EQ (std::vector<int> (second.begin(), second.begin() + 3),
               (std::vector<int> { leftJustified (32767, 16), leftJustified (-32768, 16), leftJustified (32767, 16) }));
    EXPECT_EQ (quantiser.getClippedSamples(), 3);
    EXPECT_EQ (quantiser.getClippedPeak(), 7.0f);
}

TEST (SampleQuantiser, RunsOfSamplesOnStepsAreLeftExactWhenLongEnoughAndTheOutputIsTheSameHoweverTheSourceIsCutIntoBlocks)
{
    // Silence, and passages of 16-bit audio, inside 24-bit audio that is
    // dithered. Runs on steps one sample too short to end the dither, and
    // shorter ones, are dithered with the audio around them; and as a block
    // whose end cuts a run off is shown the samples after it, the output is
    // the same wherever blocks end.
    constexpr int runLength = SampleQuantiser::exactRunLength;
    const auto silence = [] (int) { return (juce::int64) 0; };
    const auto sixteenBits = [] (int i) { return (juce::int64) 256 * ((i * 7919) % 2001 - 1000); };
    const auto between = [] (int i) { return (juce::int64) 256 * ((i * 104729) % 4001 - 2000) + 1 + i % 255; };

    enum class Run { offSteps, exact, tooShort };

    struct Signal
    {
        std::vector<juce::int64> steps24;
        std::vector<Run> runs;
        std::vector<size_t> runStarts;

        void append (int count, const std::function<juce::int64 (int)>& stepAt, Run run)
        {
            runStarts.push_back (steps24.size());

            for (int i = 0; i < count; ++i)
            {
                steps24.push_back (stepAt (i));
                runs.push_back (run);
            }
        }
    };

    const auto signalEndingWith = [&] (int count, const std::function<juce::int64 (int)>& stepAt, Run run)
    {
        Signal signal;
        signal.append (100, silence, Run::exact);
        signal.append (200, between, Run::offSteps);
        signal.append (runLength, sixteenBits, Run::exact);
        signal.append (200, between, Run::offSteps);
        signal.append (runLength, silence, Run::exact);
        signal.append (150, between, Run::offSteps);

        for (int length = 1; length < runLength; ++length)
        {
            signal.append (length, length % 2 == 0 ? silence : sixteenBits, Run::tooShort);
            signal.append (3 + length % 5, between, Run::offSteps);
        }

        // Across the end of a converter's block, whose size is among those below.
        signal.append (20000, silence, Run::exact);
        signal.append (100, between, Run::offSteps);
        signal.append (count, stepAt, run);
        return signal;
    };

    const Signal signals[] = { signalEndingWith (500, silence, Run::exact),
                               signalEndingWith (runLength - 1, sixteenBits, Run::tooShort) };

    for (const auto& signal : signals)
    {
        const auto total = signal.steps24.size();

        // Blocks that end inside every run, one sample into it and one
        // before its end, and blocks of many sizes.
        std::vector<size_t> insideEveryRun { 0 };

        for (size_t run = 0; run < signal.runStarts.size(); ++run)
        {
            const auto end = run + 1 < signal.runStarts.size() ? signal.runStarts[run + 1] : total;

            for (const auto cut : { signal.runStarts[run] + 1, end - 1 })
                if (cut > insideEveryRun.back() && cut < total)
                    insideEveryRun.push_back (cut);
        }

        std::vector<size_t> ofRandomSizes { 0 };
        juce::Random sizes (7);

        while (ofRandomSizes.back() + 100 < total)
            ofRandomSizes.push_back (ofRandomSizes.back() + 1 + (size_t) sizes.nextInt (100));

        std::vector<std::pair<juce::String, std::vector<size_t>>> cuts { { "inside every run", insideEveryRun },
                                                                         { "of random sizes", ofRandomSizes } };

        for (const auto blockSize : { 1, runLength - 1, runLength, runLength + 1, 1000, SampleBlock::numFrames })
            cuts.push_back ({ "of " + juce::String (blockSize), startsOfBlocksOf ((size_t) blockSize, total) });

        for (const auto isFloat : { false, true })
        {
            SCOPED_TRACE (juce::String (isFloat ? "float" : "integer") + " ending with " + (signal.runs.back() == Run::exact ? "silence" : "a short run"));
            const auto whole = to16Bits (signal.steps24, isFloat, total);
            size_t shortRunSamples = 0, shortRunSamplesDithered = 0;

            for (size_t i = 0; i < total; ++i)
            {
                const auto exact = (double) signal.steps24[i] / 256.0;

                switch (signal.runs[i])
                {
                    case Run::exact:
                        ASSERT_EQ ((double) whole[i], exact) << i;
                        break;

                    case Run::tooShort:
                        ++shortRunSamples;
                        shortRunSamplesDithered += (double) whole[i] != exact ? 1u : 0u;
                        break;

                    case Run::offSteps:
                        ASSERT_LE (std::abs ((double) whole[i] - exact), 1.5) << i;
                        break;
                }
            }

            // A sample on a step keeps its value under dither three times in four.
            EXPECT_GT (shortRunSamplesDithered, shortRunSamples / 8) << "of " << shortRunSamples;

            for (const auto& [name, starts] : cuts)
                EXPECT_EQ (firstDifference (to16BitsInBlocks (signal.steps24, isFloat, starts), whole), -1) << "blocks " << name;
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
