#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** FLAC files written with libFLAC at exactly the compression level asked
    for (FlacSourceFormat adds the reading).

    The framework's own FLAC writer leaves the encoder at its default level 5
    when level 0 is asked for, and forces loose mid-side coding on every
    level; this writer sets the level and nothing else, as the flac program
    does, so "low compression" is the fast level 0 and "high" the full level 8.
*/
class FlacEncoderFormat : public juce::FlacAudioFormat
{
public:
    using juce::FlacAudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate,
                                              unsigned int numChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadata,
                                              int qualityOptionIndex) override;
};
