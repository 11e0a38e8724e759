#include "sample_block.h"

#include <cmath>
#include <cstring>

SampleBlock::SampleBlock()
{
    storage.calloc ((size_t) numChannels * (size_t) numFrames);

    for (int channel = 0; channel < numChannels; ++channel)
        channels[(size_t) channel] = storage.get() + (size_t) channel * (size_t) numFrames;
}

namespace SampleQuantiser
{
    void toWriterSamples (int* samples, int numSamples, bool sourceIsFloat,
                          int sourceBits, int targetBits) noexcept
    {
        targetBits = juce::jlimit (1, 32, targetBits);
        const auto shift = 32 - targetBits;
        const auto maxStep = (juce::int64) ((1ull << (targetBits - 1)) - 1);
        const auto minStep = -maxStep - 1;

        if (sourceIsFloat)
        {
            const auto scale = (double) (1ull << (targetBits - 1));

            for (int i = 0; i < numSamples; ++i)
            {
                float value;
                std::memcpy (&value, samples + i, sizeof (value));

                const auto scaled = std::isnan (value) ? 0.0 : std::nearbyint ((double) value * scale);
                const auto step = (juce::int64) juce::jlimit ((double) minStep, (double) maxStep, scaled);
                samples[i] = (int) (juce::uint32) ((juce::uint64) step << shift);
            }

            return;
        }

        if (sourceBits <= targetBits || shift == 0)
            return;

        const auto half = (juce::int64) 1 << (shift - 1);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto step = juce::jmin (maxStep, ((juce::int64) samples[i] + half) >> shift);
            samples[i] = (int) (juce::uint32) ((juce::uint64) step << shift);
        }
    }
}
