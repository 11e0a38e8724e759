#pragma once

#include "conversion/source_reader.h"

/** Sources whose codec libsndfile decodes: in WAV files, A-law and µ-law
    (telephony, voicemail), IMA and Microsoft ADPCM (older sample libraries
    and games) and GSM 6.10. They are decoded to 16 bits, the depth they
    were made from. Its readers call the files WAV. */
namespace SndfileSource
{
    /** True for a WAV format code whose audio libsndfile decodes. */
    bool decodesWavCodec (juce::uint32 formatCode);

    /** Opens a reader on the whole file in the stream, which it takes over;
        nullptr with the reason when libsndfile cannot read it, and the
        stream stays with the caller. */
    std::unique_ptr<SourceReader> open (std::unique_ptr<juce::InputStream>& stream, juce::String& failure);
}
