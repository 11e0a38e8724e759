#pragma once

#include "source_reader.h"

/** Ogg Vorbis files read through libvorbisfile directly, and written with
    the framework's writer.

    The framework's reader fills silence when the decoder stops early or
    reports a hole in the data. This reader fails instead: a gap between
    pages, a bad link or a stream that ends before the length its last page
    states make the file damaged. Chained streams must keep one channel count
    and rate throughout.
*/
class OggSourceFormat : public juce::OggVorbisAudioFormat,
                        public SourceFormat
{
public:
    std::unique_ptr<SourceReader> openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest& stop) override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
};
