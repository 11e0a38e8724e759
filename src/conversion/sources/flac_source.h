#pragma once

#include "conversion/encoders/flac_encoder.h"
#include "conversion/source_reader.h"

/** FLAC files read through libFLAC directly, and written as FlacEncoderFormat does.

    The framework's FLAC reader ignores the decoder's state and its error
    callback, and fills silence for whatever it could not decode. This reader
    follows both: lost sync, a bad frame or a checksum mismatch (of a frame,
    or of the whole audio against the header's MD5) fail the read, as does a
    stream that ends before the length its header states. A header that
    states more frames than a file of its size can hold is refused.
*/
class FlacSourceFormat : public FlacEncoderFormat,
                         public SourceFormat
{
public:
    std::unique_ptr<SourceReader> openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest& stop) override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
};

/** Opens a reader on an Ogg FLAC stream, which it takes over, with the same
    rules as a FLAC file's; nullptr with the reason when the stream cannot
    be read, and the stream stays with the caller. */
std::unique_ptr<SourceReader> openOggFlacSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure);
