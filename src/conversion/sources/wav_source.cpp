/*
 * Parses WAV, RF64 and BW64 headers by hand and opens a reader for their audio. readHeader walks
 * the chunks from byte 12 and fills a Header with the format, any ds64 size and where the data
 * starts. readFormat decodes the format chunk into a PcmLayout, or records a codec that libsndfile
 * decodes. openSource then hands codec audio to openCompressed, or sizes the PCM data with
 * statedDataBytes and gives the stream to a PcmSourceReader. In both paths, a data chunk that
 * states more bytes than the file holds makes the file fail as ending early.
 */
#include "wav_source.h"

#include "pcm_source_reader.h"
#include "sndfile_source.h"

#include <cstring>

namespace
{
    const juce::String typeName ("WAV");

    // Packs the four characters with the first in the low byte, so the result equals
    // littleEndianInt of the same bytes in a file: "RIFF" compares directly with the first four
    // bytes read.
    constexpr juce::uint32 fourCC (const char (&text)[5]) noexcept
    {
        return (juce::uint32) (juce::uint8) text[0] | ((juce::uint32) (juce::uint8) text[1] << 8)
             | ((juce::uint32) (juce::uint8) text[2] << 16) | ((juce::uint32) (juce::uint8) text[3] << 24);
    }

    // Byte counts for a chunk header, the fields read from a basic and an extensible format chunk,
    // and the part of a ds64 chunk that must be there.
    constexpr int chunkHeaderBytes = 8;
    constexpr int basicFormatBytes = 16;
    constexpr int extensibleFormatBytes = 40;
    constexpr int ds64Bytes = 24;

    // No file that was made to be read has this many chunks before its audio.
    constexpr int maxChunks = 4096;

    constexpr juce::uint16 formatPcm = 1;
    constexpr juce::uint16 formatFloat = 3;
    constexpr juce::uint16 formatExtensible = 0xfffe;

    // A 32-bit size of all ones is one the writer never filled in; in RF64 it points to the size
    // in ds64.
    constexpr juce::uint32 sizeNotWritten = 0xffffffff;

    // What sox writes when it cannot go back to fill in the length.
    constexpr juce::uint32 soxPlaceholderDataSize = 0x7ffff000;

    // The extensible format's subtype is a format code followed by one of
    // these: the standard suffix, or the ambisonic one.
    const juce::uint8 standardSubtype[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    const juce::uint8 ambisonicSubtype[12] = { 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };

    // At least four hex digits: 0x55 gives "0x0055".
    juce::String hex4 (juce::uint32 code)
    {
        return "0x" + juce::String::toHexString ((int) code).paddedLeft ('0', 4);
    }

    /** The names of the codecs most often met in WAV files that are neither
        PCM nor one libsndfile decodes. */
    juce::String codecName (juce::uint32 code)
    {
        switch (code)
        {
            case 0x0010: return "OKI ADPCM";
            case 0x0022: return "TrueSpeech";
            case 0x0040: return "G.721 ADPCM";
            case 0x0045: return "G.726 ADPCM";
            case 0x0050: return "MPEG audio";
            case 0x0055: return "MPEG Layer 3";
            case 0x0092: return "Dolby AC-3 over S/PDIF";
            case 0x00ff:
            case 0x1610: return "AAC";
            case 0x0160:
            case 0x0161: return "Windows Media Audio";
            case 0x0162: return "Windows Media Audio Professional";
            case 0x0163: return "Windows Media Audio Lossless";
            case 0x2000: return "AC-3";
            case 0x2001: return "DTS";
            case 0xf1ac: return "FLAC";
            default:     return "An unknown codec";
        }
    }

    // What readHeader finds; statedDataBytes weighs dataSizeField, the data chunk's raw 32-bit
    // size, together with riffSize and ds64DataSize.
    struct Header
    {
        bool isRf64 = false;
        juce::uint32 riffSize = 0;
        juce::uint64 ds64DataSize = 0;
        bool hasFormat = false;
        bool hasData = false;
        juce::uint32 dataSizeField = 0;
        juce::int64 dataStart = 0;
        PcmLayout layout;

        /** The format code of audio that libsndfile decodes; 0 for PCM and floats. */
        juce::uint32 codec = 0;
    };

    /** Reads the format chunk into the layout, or the code of a codec that
        libsndfile decodes into codec; an empty text when it can be read. */
    juce::String readFormat (const juce::uint8* bytes, juce::uint32 size, PcmLayout& layout, juce::uint32& codec)
    {
        // The first 16 bytes hold the fields every format chunk has: the tag, the channels, the
        // rate at byte 4 and the container bits at byte 14.
        if (size < basicFormatBytes)
            return "its format chunk is incomplete";

        const auto tag = juce::ByteOrder::littleEndianShort (bytes);
        layout.channels = juce::ByteOrder::littleEndianShort (bytes + 2);
        layout.sampleRate = (double) juce::ByteOrder::littleEndianInt (bytes + 4);
        const auto containerBits = (unsigned int) juce::ByteOrder::littleEndianShort (bytes + 14);

        auto code = (juce::uint32) tag;
        auto significantBits = containerBits;

        // The extensible form keeps its real format code in the first four bytes of the subtype at
        // byte 24, and may give fewer valid bits at byte 18.
        if (tag == formatExtensible)
        {
            if (size < extensibleFormatBytes)
                return "its extensible format chunk is incomplete";

            const auto validBits = (unsigned int) juce::ByteOrder::littleEndianShort (bytes + 18);
            code = juce::ByteOrder::littleEndianInt (bytes + 24);
            const auto* suffix = bytes + 28;

            if (std::memcmp (suffix, standardSubtype, sizeof (standardSubtype)) != 0
                && std::memcmp (suffix, ambisonicSubtype, sizeof (ambisonicSubtype)) != 0)
                return "an unknown extensible format";

            // A valid-bit count of 0, or one above the container size, is ignored, and the
            // container size is used.
            if (validBits > 0 && validBits <= containerBits)
                significantBits = validBits;
        }

        if (code == formatFloat)
        {
            layout.encoding = PcmLayout::Encoding::floatingPoint;
        }
        else if (code == formatPcm)
        {
            // PCM of 8 bits or fewer is offset binary; wider PCM is two's complement.
            layout.encoding = containerBits <= 8 ? PcmLayout::Encoding::unsignedInteger
                                                 : PcmLayout::Encoding::signedInteger;
        }
        else if (SndfileSource::decodesWavCodec (code))
        {
            // Codec audio needs none of the layout's sample fields, so it returns before the size
            // check.
            codec = code;
            return {};
        }
        else
        {
            return codecName (code) + " in WAV (format " + hex4 (code) + ") is not supported";
        }

        // The 64-bit cap keeps bytesPerSample small; checkSampleFormat later narrows it to the
        // sizes that can be decoded.
        if (containerBits == 0 || containerBits > 64)
            return juce::String (containerBits) + "-bit samples";

        // Rounds up to whole bytes: 12-bit samples take 2 bytes and keep 12 significant bits.
        layout.bytesPerSample = (int) (containerBits + 7) / 8;
        layout.bits = significantBits;
        layout.littleEndian = true;
        return {};
    }

    /** Walks the chunks up to the audio; an empty text when the header can be read. */
    juce::String readHeader (juce::InputStream& stream, Header& header)
    {
        // One buffer serves the 12-byte RIFF header, each 8-byte chunk header, ds64 and the format
        // chunk, and 40 bytes is the largest of these.
        juce::uint8 bytes[extensibleFormatBytes] {};
        const auto fileSize = stream.getTotalLength();

        if (! readBytesAt (stream, 0, bytes, 12)
            || (juce::ByteOrder::littleEndianInt (bytes + 8) != fourCC ("WAVE")))
            return "it has no RIFF WAVE header";

        const auto id = juce::ByteOrder::littleEndianInt (bytes);
        header.isRf64 = id == fourCC ("RF64") || id == fourCC ("BW64");
        header.riffSize = juce::ByteOrder::littleEndianInt (bytes + 4);

        if (id != fourCC ("RIFF") && ! header.isRf64)
            return "it has no RIFF WAVE header";

        juce::int64 position = 12;

        // The walk runs while a whole chunk header fits. A header that cannot be read ends it, and
        // the checks after the loop then say what was missing.
        for (int chunks = 0; position + chunkHeaderBytes <= fileSize; ++chunks)
        {
            if (chunks == maxChunks)
                return "more than " + juce::String (maxChunks) + " chunks before its audio";

            if (! readBytesAt (stream, position, bytes, chunkHeaderBytes))
                break;

            const auto chunkId = juce::ByteOrder::littleEndianInt (bytes);
            const auto size = juce::ByteOrder::littleEndianInt (bytes + 4);
            const auto body = position + chunkHeaderBytes;

            // ds64 counts only in an RF64 or BW64 file; its 64-bit data size is read from byte 8
            // of the chunk.
            if (chunkId == fourCC ("ds64") && header.isRf64)
            {
                if (size < ds64Bytes || ! readBytesAt (stream, body, bytes, ds64Bytes))
                    return "its ds64 chunk is incomplete";

                header.ds64DataSize = juce::ByteOrder::littleEndianInt64 (bytes + 8);
            }
            else if (chunkId == fourCC ("fmt "))
            {
                // At most 40 bytes of the format chunk are loaded, but its real size goes to
                // readFormat, which uses it to find an incomplete basic or extensible chunk.
                const auto wanted = (int) juce::jmin (size, (juce::uint32) extensibleFormatBytes);

                if (! readBytesAt (stream, body, bytes, wanted))
                    return "its format chunk is incomplete";

                const auto problem = readFormat (bytes, size, header.layout, header.codec);

                if (problem.isNotEmpty())
                    return problem;

                header.hasFormat = true;
            }
            else if (chunkId == fourCC ("data"))
            {
                header.hasData = true;
                header.dataSizeField = size;
                header.dataStart = body;

                // Chunks after the audio are of no use, and a data chunk whose
                // size was never written cannot be stepped over.
                if (header.hasFormat)
                    return {};

                // A data chunk before the format chunk is stepped over when its size is known, and
                // the walk goes on to look for the format.
                if (size == sizeNotWritten || size == 0)
                    return "it has no format chunk before its audio";
            }

            // Chunks are padded to an even length: a 9-byte body puts the next header 10 bytes on.
            position = body + (juce::int64) size + (size & 1);
        }

        if (! header.hasFormat)
            return "it has no format chunk";

        if (! header.hasData)
            return "it has no data chunk";

        return {};
    }

    /** The stated size of the audio in bytes, or -1 when the header leaves it to the end of the file. */
    juce::int64 statedDataBytes (const Header& header, juce::int64 fileSize)
    {
        // True when a size reaches past the bytes the file holds after dataStart.
        const auto runsPastEnd = [&] (juce::uint64 bytes) { return (juce::int64) bytes > fileSize - header.dataStart; };

        // In RF64 the real size lies in ds64; a ds64 size of 0 leaves the length to the file's
        // end, and a size beyond int64's range is capped.
        if (header.isRf64 && header.dataSizeField == sizeNotWritten)
            return header.ds64DataSize == 0 ? -1 : (juce::int64) juce::jmin (header.ds64DataSize, (juce::uint64) std::numeric_limits<juce::int64>::max());

        if (header.dataSizeField == sizeNotWritten)
            return -1;

        // A RIFF size of 0 or all ones marks a header that was never finished, so a data size of 0
        // beside it means unknown, not empty audio.
        const auto riffUnfinished = header.riffSize == 0 || header.riffSize == sizeNotWritten;

        // The placeholder counts as a size only when it fits inside the file; past the end it
        // counts as unknown.
        if ((header.dataSizeField == 0 && riffUnfinished)
            || (header.dataSizeField == soxPlaceholderDataSize && runsPastEnd (header.dataSizeField)))
            return -1;

        // Any other size is taken as stated, even when the file holds less; the callers report
        // that as an early end.
        return (juce::int64) header.dataSizeField;
    }
}

namespace
{
    /** Audio that libsndfile decodes; it reads the header again itself. A data
        chunk that states more than the file holds makes the file damaged, as
        for PCM: what it would have held is told by the bytes missing. */
    std::unique_ptr<SourceReader> openCompressed (std::unique_ptr<juce::InputStream>& stream, const Header& header,
                                                  juce::String& failure)
    {
        const auto fileSize = stream->getTotalLength();
        const auto statedBytes = statedDataBytes (header, fileSize);
        const auto heldBytes = fileSize - header.dataStart;
        // On success libsndfile's reader takes the stream; on failure the stream stays in stream
        // and failure holds the reason.
        auto reader = SndfileSource::open (stream, failure);

        // heldBytes > 0 keeps the division below away from zero.
        if (reader != nullptr && statedBytes > heldBytes && heldBytes > 0)
        {
            // The stated length in frames is scaled from what is held: if libsndfile finds 10000
            // frames in 40000 bytes and the header states 80000 bytes, the file should have held
            // 20000 frames.
            const auto statedFrames = (juce::int64) ((double) reader->lengthInSamples * (double) statedBytes / (double) heldBytes);
            failure = SourceFailure::endsEarly (reader->lengthInSamples, statedFrames, reader->sampleRate);
            // The stream goes back to the caller, and input is cleared so that the reader,
            // destroyed on return, does not delete it.
            stream.reset (reader->input);
            reader->input = nullptr;
            return {};
        }

        return reader;
    }
}

std::unique_ptr<SourceReader> WavSourceFormat::openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest&)
{
    Header header;
    auto problem = readHeader (*stream, header);

    if (problem.isEmpty())
        problem = SourceLimits::checkChannelsAndRate (header.layout.channels, header.layout.sampleRate);

    // Codec audio leaves the layout's sample fields unset, so it is sent on before
    // checkSampleFormat.
    if (problem.isEmpty() && header.codec != 0)
        return openCompressed (stream, header, failure);

    if (problem.isEmpty())
        problem = header.layout.checkSampleFormat();

    if (problem.isNotEmpty())
    {
        failure = SourceFailure::unreadable (typeName, problem);
        return {};
    }

    auto& layout = header.layout;
    // framesIn and the reader's seeks both count from dataStart.
    layout.dataStart = header.dataStart;

    const auto fileSize = stream->getTotalLength();
    const auto held = layout.framesIn (fileSize);
    const auto statedBytes = statedDataBytes (header, fileSize);

    // With no stated size, the audio runs to the end of the file in whole frames.
    if (statedBytes < 0)
    {
        layout.frames = held;
    }
    else
    {
        // For example, 4000 stated bytes of stereo 16-bit audio give 1000 frames. A file holding
        // only 600 of them fails as ending at 600 of 1000, and bytes past the stated 1000 frames
        // are ignored.
        layout.frames = statedBytes / layout.getBytesPerFrame();

        if (held < layout.frames)
        {
            failure = SourceFailure::endsEarly (held, layout.frames, layout.sampleRate);
            // The stream is not released, so on this failure it stays with the caller.
            return {};
        }
    }

    // From here the reader owns the stream.
    return std::make_unique<PcmSourceReader> (stream.release(), typeName, layout);
}

juce::AudioFormatReader* WavSourceFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return createReaderThroughSource (stream, deleteStreamIfOpeningFails);
}
