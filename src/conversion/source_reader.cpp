/*
 * Shared pieces of the source readers: the header limits check, the failure texts, a positioned
 * read, and the base reader's failure record and end clipping. A format's openSource either builds
 * a SourceReader or leaves a reason, and createReaderThroughSource sends the framework's
 * createReaderFor through that same check. A reader's readSamples calls clearBeyondEnd first, then
 * fails with a reason on any error, and the first reason recorded is the one getFailure reports.
 */
#include "source_reader.h"

#include <cmath>

namespace SourceLimits
{
    juce::String checkChannelsAndRate (juce::int64 channels, double sampleRate)
    {
        if (channels < 1)
            return "no channels";

        if (channels > (juce::int64) maxChannels)
            return juce::String (channels) + " channels (at most " + juce::String (maxChannels) + " are read)";

        // A NaN rate is false in both range comparisons, so isfinite is what refuses it.
        if (! std::isfinite (sampleRate) || sampleRate < minSampleRate || sampleRate > maxSampleRate)
            return "a sample rate of " + juce::String (sampleRate, 0) + " Hz";

        return {};
    }
}

namespace SourceFailure
{
    juce::String unreadable (const juce::String& typeName, const juce::String& detail)
    {
        return "not a readable " + typeName + " file: " + detail;
    }

    juce::String seconds (juce::int64 frames, double sampleRate)
    {
        // 110250 frames at 44100 Hz give "2.5 s".
        return juce::String ((double) frames / sampleRate, 1) + " s";
    }

    juce::String endsEarly (juce::int64 framesHeld, juce::int64 framesStated, double sampleRate,
                            const juce::String& whatStatesIt)
    {
        return "damaged: the file ends after " + seconds (framesHeld, sampleRate)
               + " of the " + seconds (framesStated, sampleRate) + " " + whatStatesIt + " states";
    }

    juce::String damagedAfter (const juce::String& what, juce::int64 framesRead, double sampleRate)
    {
        return "damaged: " + what + " after " + seconds (framesRead, sampleRate);
    }
}

bool readBytesAt (juce::InputStream& stream, juce::int64 position, void* destination, int numBytes)
{
    return stream.setPosition (position) && stream.read (destination, numBytes) == numBytes;
}

SourceReader::SourceReader (juce::InputStream* stream, const juce::String& typeName)
    : juce::AudioFormatReader (stream, typeName)
{
}

bool SourceReader::fail (const juce::String& reason)
{
    // A later failure never overwrites the first, so getFailure reports the earliest cause.
    if (failure.isEmpty())
        failure = reason;

    return false;
}

void SourceReader::clearBeyondEnd (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int& numSamples) const
{
    // With lengthInSamples 1000, startSampleInFile 900 and numSamples 256, available is 100: 156
    // samples from destination offset +100 are zeroed and numSamples becomes 100. A start at or
    // past 1000 clears everything and leaves 0.
    const auto available = juce::jmax ((juce::int64) 0, lengthInSamples - startSampleInFile);

    if ((juce::int64) numSamples <= available)
        return;

    const auto kept = (int) available;

    for (int channel = 0; channel < numDestChannels; ++channel)
        if (auto* destination = destChannels[channel])
            juce::zeromem (destination + startOffsetInDestBuffer + kept, (size_t) (numSamples - kept) * sizeof (int));

    numSamples = kept;
}

juce::AudioFormatReader* SourceFormat::createReaderThroughSource (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    std::unique_ptr<juce::InputStream> owned (stream);
    juce::String failure;
    // The reason is dropped, since the framework's interface only has nullptr for a refusal.
    auto reader = openSource (owned, failure, neverStopped);

    // On a refusal openSource hands the stream back into owned; releasing it leaves it with a
    // caller that keeps it, otherwise owned deletes it here.
    if (reader == nullptr && ! deleteStreamIfOpeningFails)
        owned.release();

    return reader.release();
}
