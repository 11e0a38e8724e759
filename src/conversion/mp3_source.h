#pragma once

#include "source_reader.h"

/** MP3 files, decoded by the framework's MP3 decoder under guard.

    Before the decoder sees a file, its frames are walked (Mp3FrameScan):
    that gives the exact length whether or not the file has a frame count,
    and finds the damage the frame headers show. The decoder is then fed only
    the frames, without tags or junk, and a read fails when the decoder
    delivers less than those frames hold. When the file's LAME tag records
    the encoder's delay and padding, only the music is delivered, so albums
    stay gapless.
*/
class Mp3SourceFormat : public juce::MP3AudioFormat,
                        public SourceFormat
{
public:
    std::unique_ptr<SourceReader> openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest& stop) override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
};
