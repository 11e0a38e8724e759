#pragma once

#include "conversion/source_reader.h"

/** WAV and BWF files (RIFF, and RF64 for files over 4 GB), read by a reader
    of the program's own and written with the framework's writer.

    The header is walked without trusting any length in it: a data chunk
    that claims more than the file holds makes the file damaged, and a
    data size of 0 or 0xFFFFFFFF in a header that was never finished (a
    recording streamed into a pipe) means the samples run to the end of the
    file. Integer samples of 1 to 32 bits and 32- and 64-bit floats are read.
*/
class WavSourceFormat : public juce::WavAudioFormat,
                        public SourceFormat
{
public:
    std::unique_ptr<SourceReader> openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest& stop) override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
};
