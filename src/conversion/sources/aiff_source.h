#pragma once

#include "conversion/source_reader.h"

/** AIFF and AIFF-C files, read by a reader of the program's own and written
    with the framework's writer.

    The header is checked before anything is read: the sample size, the
    channel count and the rate must be ones the reader decodes, and the
    sound data chunk must hold the frames the common chunk states, or the
    file is damaged. A sound data chunk whose size was never written (a
    recording streamed into a pipe) runs to the end of the file. Integers of
    1 to 32 bits, big- or little-endian, and 32- and 64-bit floats are read.
*/
class AiffSourceFormat : public juce::AiffAudioFormat,
                         public SourceFormat
{
public:
    std::unique_ptr<SourceReader> openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest& stop) override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
};
