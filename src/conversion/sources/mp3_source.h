#pragma once

#include "conversion/source_reader.h"

/** MPEG audio files (MPEG-1, 2 and 2.5, Layers I, II and III, every channel
    mode and free-format rates), decoded by libmpg123.

    Opening walks the frames' headers twice through the library, which
    steps over tags and junk: once to find out whether the rate stays the
    same and whether any frame is stereo, and once to count the samples
    exactly. A file whose Info tag states its length, with the encoder's
    delay and padding, gives exactly that music, gapless, and fails as
    damaged when its frames hold less; a file without one gives what its
    whole frames hold. A stream that is mono throughout is read as mono; one
    that has stereo frames anywhere is read as stereo, its mono stretches
    doubled. The decoder gives floats, which the conversion dithers to the
    output's depth.
*/
class Mp3SourceFormat : public juce::AudioFormat,
                        public SourceFormat
{
public:
    Mp3SourceFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override   { return {}; }
    bool canDoStereo() override                        { return true; }
    bool canDoMono() override                          { return true; }
    bool isCompressed() override                       { return true; }

    std::unique_ptr<SourceReader> openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure,
                                              const StopRequest& stop) override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;

    /** The files are written by the encoder program, never by a writer. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override { return nullptr; }

    using juce::AudioFormat::createWriterFor;
};
