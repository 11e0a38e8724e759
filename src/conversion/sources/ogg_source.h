#pragma once

#include "conversion/source_reader.h"

/** Ogg files, read by what their first stream holds: Vorbis through
    libvorbisfile directly, Opus (see OpusSource) and FLAC (as FLAC files
    are read); the Vorbis rows are written with the framework's writer.

    The framework's reader fills silence when the decoder stops early or
    reports a hole in the data. This reader fails instead: a gap between
    pages, a bad link or a stream that ends before the length its last page
    states make the file damaged. A chained or multiplexed Vorbis file is
    refused, as libvorbisfile does not read a chain with a bad later link
    safely.
*/
class OggSourceFormat : public juce::OggVorbisAudioFormat,
                        public SourceFormat
{
public:
    std::unique_ptr<SourceReader> openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest& stop) override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
};
