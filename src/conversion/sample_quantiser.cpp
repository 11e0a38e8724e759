#include "sample_quantiser.h"

#include "fnv1a.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    /** SplitMix64: tiny, fast, and the same sequence from the same seed on
        every platform, which the standard library's distributions are not. */
    juce::uint64 nextRandom (juce::uint64& state) noexcept
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    int leftJustified (juce::int64 step, int shift) noexcept
    {
        return (int) ((juce::uint32) step << shift);
    }

    /** A random value for each sample, as its two 32-bit halves. */
    struct Randoms
    {
        static constexpr int capacity = 256;

        void draw (int index, juce::uint64& generator) noexcept
        {
            const auto random = nextRandom (generator);
            high[(size_t) index] = (juce::uint32) (random >> 32);
            low[(size_t) index] = (juce::uint32) random;
        }

        /** The halves whose dither is nothing: they sum to the middle of
            the span that the noise of every format is centred on. */
        void setNone (int index) noexcept
        {
            high[(size_t) index] = 0xffffffffu;
            low[(size_t) index] = 0;
        }

        std::array<juce::uint32, capacity> high, low;
    };

    /** The nearest integer, halves to even, as nearbyint gives it in the
        default rounding mode, for magnitudes up to 2^31, without a call into
        the maths library or a conversion instruction: adding 1.5 × 2^52
        leaves no bits for a fraction, and the low 32 bits of the sum then
        hold the integer in two's complement. The same on every system whose
        doubles are IEEE's. */
    int nearestInteger (double value) noexcept
    {
        const auto shifted = value + 6755399441055744.0;
        juce::uint64 bits;
        std::memcpy (&bits, &shifted, sizeof (bits));
        return (int) (juce::uint32) bits;
    }

    /** Samples of an integer source, reduced by shift bits. */
    struct IntegerSamples
    {
        using Value = int;

        explicit IntegerSamples (int targetBits) noexcept
            : shift (32 - targetBits),
              stepMask (((juce::uint32) 1 << shift) - 1),
              half ((juce::int64) 1 << (shift - 1)),
              maxStep (((juce::int64) 1 << (targetBits - 1)) - 1)
        {
        }

        Value valueOf (int sample) const noexcept
        {
            return sample;
        }

        bool isOnStep (Value sample) const noexcept
        {
            return ((juce::uint32) sample & stepMask) == 0;
        }

        int rounded (Value sample) const noexcept
        {
            return leftJustified (juce::jmin (maxStep, ((juce::int64) sample + half) >> shift), shift);
        }

        int dithered (Value sample, juce::uint32 randomHigh, juce::uint32 randomLow) const noexcept
        {
            // Two uniform values, each spanning one output step in units of
            // the source, centred on zero.
            const auto first = (juce::int64) (randomHigh >> (32 - shift));
            const auto second = (juce::int64) (randomLow >> (32 - shift));
            const auto noise = first + second - (((juce::int64) 1 << shift) - 1);

            return leftJustified (juce::jlimit (-maxStep - 1, maxStep, ((juce::int64) sample + noise + half) >> shift), shift);
        }

        int shift;
        juce::uint32 stepMask;
        juce::int64 half;
        juce::int64 maxStep;
    };

    /** Samples of a floating-point source, held as the bits of floats, and
        worked on as doubles in output steps. */
    struct FloatSamples
    {
        using Value = double;

        explicit FloatSamples (int targetBits) noexcept
            : shift (32 - targetBits),
              scale ((double) (1ull << (targetBits - 1))),
              maxStep ((double) ((1ull << (targetBits - 1)) - 1))
        {
        }

        Value valueOf (int sample) const noexcept
        {
            float value;
            std::memcpy (&value, &sample, sizeof (value));
            // Not-a-number is the one value unequal to itself.
            const auto scaled = (double) value * scale;
            return value == value ? scaled : 0.0;
        }

        bool isOnStep (Value value) const noexcept
        {
            // Below 2^52, adding 2^52 leaves no bits for a fraction, so the
            // sum comes back whole; every double from 2^52 up, infinity
            // included, is whole already.
            constexpr double twoToThe52 = 4503599627370496.0;
            const auto magnitude = std::abs (value);
            return (magnitude >= twoToThe52) | ((magnitude + twoToThe52) - twoToThe52 == magnitude);
        }

        /** To the nearest step within the output's range. Clipping first
            leaves the same step as rounding first, since the limits are
            steps, and keeps the value where nearestInteger is exact. */
        int toNearestStep (double value) const noexcept
        {
            const auto clipped = std::min (maxStep, std::max (-maxStep - 1.0, value));
            return leftJustified (nearestInteger (clipped), shift);
        }

        int rounded (Value value) const noexcept
        {
            return toNearestStep (value);
        }

        int dithered (Value value, juce::uint32 randomHigh, juce::uint32 randomLow) const noexcept
        {
            // The same two uniform values as for integers, in steps, each
            // moved by 2^31 into a signed 32-bit integer, which converts to
            // a double in one instruction on every processor; every term is
            // exact in a double, so the sum is the same everywhere.
            const auto first = (double) (juce::int32) (randomHigh ^ 0x80000000u);
            const auto second = (double) (juce::int32) (randomLow ^ 0x80000000u);
            const auto noise = (first + second + 1.0) / 4294967296.0;
            return toNearestStep (value + noise);
        }

        /** Two samples at a time, in the vector registers of every processor
            this is built for (SSE2, NEON), through the compilers' vector
            extensions rather than any one processor's instructions. Each
            lane computes exactly what the functions above compute for one
            sample, so the bytes are the same either way. */
        using Doubles = double __attribute__ ((vector_size (16)));
        using Integers = juce::int64 __attribute__ ((vector_size (16)));

        static Doubles select (Integers mask, Doubles whereSet, Doubles elsewhere) noexcept
        {
            return (Doubles) (((Integers) whereSet & mask) | ((Integers) elsewhere & ~mask));
        }

        Doubles valueOf (const int* twoSamples) const noexcept
        {
            float values[2];
            std::memcpy (values, twoSamples, sizeof (values));
            const Doubles scaled = Doubles { (double) values[0], (double) values[1] } * scale;
            return (Doubles) ((Integers) scaled & (Integers) (scaled == scaled));
        }

        static Integers areOnSteps (Doubles values) noexcept
        {
            const Doubles twoToThe52 { 4503599627370496.0, 4503599627370496.0 };
            const auto magnitudes = (Doubles) ((Integers) values & std::numeric_limits<juce::int64>::max());
            return (magnitudes >= twoToThe52) | ((magnitudes + twoToThe52) - twoToThe52 == magnitudes);
        }

        void ditherTwo (int* twoSamples, const juce::uint32* randomHigh, const juce::uint32* randomLow) const noexcept
        {
            const Doubles first { (double) (juce::int32) (randomHigh[0] ^ 0x80000000u), (double) (juce::int32) (randomHigh[1] ^ 0x80000000u) };
            const Doubles second { (double) (juce::int32) (randomLow[0] ^ 0x80000000u), (double) (juce::int32) (randomLow[1] ^ 0x80000000u) };
            const Doubles lowest { -maxStep - 1.0, -maxStep - 1.0 };
            const Doubles highest { maxStep, maxStep };
            const Doubles shifter { 6755399441055744.0, 6755399441055744.0 };

            auto values = valueOf (twoSamples) + (first + second + 1.0) / 4294967296.0;
            values = select (values < lowest, lowest, values);
            values = select (values > highest, highest, values);

            const auto steps = (Integers) (values + shifter);
            twoSamples[0] = leftJustified ((juce::int32) (juce::uint32) steps[0], shift);
            twoSamples[1] = leftJustified ((juce::int32) (juce::uint32) steps[1], shift);
        }

        int shift;
        double scale;
        double maxStep;
    };

    /** Which samples sit on steps, one at a time. */
    template <typename Samples>
    void markOnSteps (const Samples& format, const int* samples, int numSamples, bool* onStep) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            onStep[i] = format.isOnStep (format.valueOf (samples[i]));
    }

    void markOnSteps (const FloatSamples& format, const int* samples, int numSamples, bool* onStep) noexcept
    {
        int i = 0;

        for (; i + 2 <= numSamples; i += 2)
        {
            const auto onSteps = FloatSamples::areOnSteps (format.valueOf (samples + i));
            onStep[i] = onSteps[0] != 0;
            onStep[i + 1] = onSteps[1] != 0;
        }

        markOnSteps<FloatSamples> (format, samples + i, numSamples - i, onStep + i);
    }

    /** Dithers each sample by its random value, one at a time. */
    template <typename Samples>
    void ditherEach (const Samples& format, int* samples, int numSamples, const juce::uint32* randomHigh, const juce::uint32* randomLow) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = format.dithered (format.valueOf (samples[i]), randomHigh[i], randomLow[i]);
    }

    void ditherEach (const FloatSamples& format, int* samples, int numSamples, const juce::uint32* randomHigh, const juce::uint32* randomLow) noexcept
    {
        int i = 0;

        for (; i + 2 <= numSamples; i += 2)
            format.ditherTwo (samples + i, randomHigh + i, randomLow + i);

        ditherEach<FloatSamples> (format, samples + i, numSamples - i, randomHigh + i, randomLow + i);
    }

    /** Quantises up to Randoms::capacity samples with dither, in three
        passes that each do one thing, so that the first and the last run
        several samples at once: which samples sit on steps (the following
        ones too), whether each is dithered, drawing its random value in
        order, and the dithering itself, where a sample left exact gets a
        random value that adds nothing. */
    template <typename Samples, typename ChannelState>
    void ditherPart (const Samples& format, ChannelState& state, int* samples, int numSamples, int numFollowing) noexcept
    {
        constexpr auto lookahead = SampleQuantiser::followingSamplesNeeded;
        const auto numJudged = numSamples + juce::jmin (numFollowing, lookahead);
        std::array<bool, Randoms::capacity + lookahead> onStep;

        markOnSteps (format, samples, numJudged, onStep.data());

        Randoms randoms;

        for (int i = 0; i < numSamples;)
        {
            if (! onStep[(size_t) i])
            {
                randoms.draw (i++, state.generator);
                state.samplesOnStepsInARow = 0;
                continue;
            }

            auto end = i + 1;

            while (end < numSamples && onStep[(size_t) end])
                ++end;

            state.samplesOnStepsInARow += end - i;

            // A run is judged by its whole length, so that where blocks end
            // makes no difference: what earlier blocks held of it is carried
            // over, and what follows is looked at.
            auto runLength = state.samplesOnStepsInARow;

            if (end == numSamples)
                for (auto next = numSamples; next < numJudged && onStep[(size_t) next]; ++next)
                    ++runLength;

            const auto leaveExact = runLength >= SampleQuantiser::exactRunLength;

            for (; i < end; ++i)
            {
                if (leaveExact)
                    randoms.setNone (i);
                else
                    randoms.draw (i, state.generator);
            }
        }

        ditherEach (format, samples, numSamples, randoms.high.data(), randoms.low.data());
    }

    template <typename Samples, typename ChannelState>
    void quantise (const Samples& format, bool ditherBetweenSteps, ChannelState& state,
                   int* samples, int numSamples, int numFollowing) noexcept
    {
        if (! ditherBetweenSteps)
        {
            for (int i = 0; i < numSamples; ++i)
                samples[i] = format.rounded (format.valueOf (samples[i]));

            return;
        }

        // The samples after a part are the rest of the block and then the
        // ones after it, which the block holds next to its own.
        for (int start = 0; start < numSamples; start += Randoms::capacity)
        {
            const auto count = juce::jmin (Randoms::capacity, numSamples - start);
            ditherPart (format, state, samples + start, count, numSamples - start - count + numFollowing);
        }
    }
}

SampleQuantiser::SampleQuantiser() noexcept = default;

SampleQuantiser::SampleQuantiser (bool isFloat, int bitsOfSource, int bitsOfTarget, juce::uint64 ditherSeed) noexcept
    : sourceIsFloat (isFloat),
      sourceBits (bitsOfSource),
      targetBits (juce::jlimit (1, 32, bitsOfTarget)),
      // A float's 24-bit mantissa is finer than 32-bit integer steps only
      // below -186 dBFS, so floats are reduced by any shallower target.
      ditherBetweenSteps (isFloat ? targetBits < 32 : targetBits < sourceBits)
{
    for (size_t channel = 0; channel < channels.size(); ++channel)
        channels[channel].generator = Fnv1a (ditherSeed).add ((juce::uint8) channel).get();
}

juce::uint64 SampleQuantiser::ditherSeedFor (const juce::String& fileName, juce::int64 lengthInFrames) noexcept
{
    return Fnv1a().add (fileName).addLittleEndian ((juce::uint64) lengthInFrames).get();
}

void SampleQuantiser::process (int channel, int* samples, int numSamples, int numFollowing) noexcept
{
    jassert (juce::isPositiveAndBelow (channel, (int) channels.size()) && numFollowing >= 0);
    auto& state = channels[(size_t) channel];

    if (sourceIsFloat)
    {
        countOvers (samples, numSamples);
        quantise (FloatSamples (targetBits), ditherBetweenSteps, state, samples, numSamples, numFollowing);
    }
    else if (sourceBits > targetBits && targetBits < 32)
        quantise (IntegerSamples (targetBits), ditherBetweenSteps, state, samples, numSamples, numFollowing);
}

void SampleQuantiser::countOvers (const int* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float value;
        std::memcpy (&value, samples + i, sizeof (value));
        const auto magnitude = std::abs (value);

        // Full scale itself is no over, and not-a-number is never above it.
        if (magnitude > 1.0f)
        {
            ++clippedSamples;
            clippedPeak = juce::jmax (clippedPeak, magnitude);
        }
    }
}
