#include "sample_quantiser.h"

#include "fnv1a.h"

#include <cmath>
#include <cstring>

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
        return (int) (juce::uint32) ((juce::uint64) step << shift);
    }

    /** Rounds to the nearest integer, halves to even, as nearbyint does in
        the default rounding mode, but without a call into the maths library:
        adding and taking away 1.5 × 2^52 leaves no bits for a fraction. Exact
        for magnitudes below 2^51, on every system whose doubles are IEEE's. */
    double roundedToInteger (double value) noexcept
    {
        constexpr double shifter = 6755399441055744.0;
        return (value + shifter) - shifter;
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

        int dithered (Value sample, juce::uint64 random) const noexcept
        {
            // Two uniform values, each spanning one output step in units of
            // the source, centred on zero.
            const auto first = (juce::int64) ((random >> 32) >> (32 - shift));
            const auto second = (juce::int64) ((random & 0xffffffffu) >> (32 - shift));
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
            return std::isnan (value) ? 0.0 : (double) value * scale;
        }

        int toStep (double step) const noexcept
        {
            return leftJustified ((juce::int64) juce::jlimit (-maxStep - 1.0, maxStep, step), shift);
        }

        bool isOnStep (Value value) const noexcept
        {
            // Every double this large is a whole number, infinity included.
            return std::abs (value) >= 9.0e18 || value == (double) (juce::int64) value;
        }

        /** To the nearest step, within reach of the largest output: far
            beyond it, where the shortcut does not round, everything is
            clipped to it anyway. */
        double roundedSteps (double value) const noexcept
        {
            constexpr double farBeyondEveryOutput = 1099511627776.0;
            return roundedToInteger (juce::jlimit (-farBeyondEveryOutput, farBeyondEveryOutput, value));
        }

        int rounded (Value value) const noexcept
        {
            return toStep (roundedSteps (value));
        }

        int dithered (Value value, juce::uint64 random) const noexcept
        {
            // The same two uniform values as for integers, in steps; every
            // term is exact in a double, so the sum is the same everywhere.
            const auto noise = ((double) (random >> 32) + (double) (random & 0xffffffffu) - 4294967295.0) / 4294967296.0;
            return toStep (roundedSteps (value + noise));
        }

        int shift;
        double scale;
        double maxStep;
    };

    /** How many samples on steps begin the samples after a block, counted
        as far as deciding about a run needs. */
    template <typename Samples>
    int onStepsFollowing (const Samples& format, const int* following, int numFollowing) noexcept
    {
        const auto limit = juce::jmin (numFollowing, SampleQuantiser::followingSamplesNeeded);
        int count = 0;

        while (count < limit && format.isOnStep (format.valueOf (following[count])))
            ++count;

        return count;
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

        for (int i = 0; i < numSamples;)
        {
            const auto value = format.valueOf (samples[i]);

            if (! format.isOnStep (value))
            {
                samples[i] = format.dithered (value, nextRandom (state.generator));
                state.samplesOnStepsInARow = 0;
                ++i;
                continue;
            }

            auto end = i + 1;

            while (end < numSamples && format.isOnStep (format.valueOf (samples[end])))
                ++end;

            state.samplesOnStepsInARow += end - i;

            // A run is judged by its whole length, so that where blocks end
            // makes no difference: what earlier blocks held of it is carried
            // over, and what the next one holds is looked at.
            auto runLength = state.samplesOnStepsInARow;

            if (end == numSamples)
                runLength += onStepsFollowing (format, samples + numSamples, numFollowing);

            const auto leaveExact = runLength >= SampleQuantiser::exactRunLength;

            for (; i < end; ++i)
            {
                const auto onStep = format.valueOf (samples[i]);
                samples[i] = leaveExact ? format.rounded (onStep)
                                        : format.dithered (onStep, nextRandom (state.generator));
            }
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
