/*
 * Parses AIFF and AIFF-C headers into a PcmLayout and hands the stream to a PcmSourceReader.
 * readHeader walks the chunks after the FORM header: readCommon takes the channels, stated frames,
 * rate and compression type from COMM, readCompression turns type and sample size into an
 * encoding, and SSND gives where the audio begins. openSource then applies the shared limits, sets
 * where the data starts and settles the frame count: the stated frames, checked against the chunk
 * and the file, or everything the file holds when the chunk size was never written.
 */
#include "aiff_source.h"

#include "pcm_source_reader.h"

#include <cmath>

namespace
{
    const juce::String typeName ("AIFF");

    constexpr juce::uint32 fourCC (const char (&text)[5]) noexcept
    {
        // Packs the four characters big-endian, so a code equals bigEndianInt of the same four
        // bytes read from the file; the array size of 5 counts the terminating null.
        return ((juce::uint32) (juce::uint8) text[0] << 24) | ((juce::uint32) (juce::uint8) text[1] << 16)
             | ((juce::uint32) (juce::uint8) text[2] << 8) | (juce::uint32) (juce::uint8) text[3];
    }

    constexpr int chunkHeaderBytes = 8;
    constexpr int commonBytes = 18;
    constexpr int commonWithCompressionBytes = 22;
    constexpr int soundDataHeaderBytes = 8;
    constexpr int maxChunks = 4096;

    constexpr juce::uint32 sizeNotWritten = 0xffffffff;

    // What sox writes when it cannot go back to fill in the length.
    constexpr juce::uint32 soxPlaceholderSoundDataSize = 0x7f000008;

    /** The value of an 80-bit IEEE extended number, as the common chunk gives the rate. */
    double readExtended (const juce::uint8* bytes)
    {
        // Two bytes of sign and 15-bit exponent (bias 16383), then a 64-bit mantissa with an
        // explicit integer bit: 44100 Hz has exponent 16398 and mantissa 44100 shifted left 48,
        // and ldexp by 16398 - 16383 - 63 = -48 gives 44100.
        const auto signAndExponent = juce::ByteOrder::bigEndianShort (bytes);
        const auto mantissa = juce::ByteOrder::bigEndianInt64 (bytes + 2);
        const auto exponent = (int) (signAndExponent & 0x7fff);

        // A negative rate or an infinity or NaN exponent gives -1, which checkChannelsAndRate
        // refuses as below the minimum rate.
        if ((signAndExponent & 0x8000) != 0 || exponent == 0x7fff)
            return -1.0;

        return std::ldexp ((double) mantissa, exponent - 16383 - 63);
    }

    juce::String quoted (juce::uint32 code)
    {
        juce::String text ("'");

        for (int shift = 24; shift >= 0; shift -= 8)
        {
            const auto c = (char) ((code >> shift) & 0xff);
            // Bytes outside printable ASCII show as '?' so a binary code stays readable in the
            // message.
            text += juce::CharacterFunctions::isPrintable ((juce::juce_wchar) (juce::uint8) c) && (juce::uint8) c < 0x80
                        ? juce::String::charToString ((juce::juce_wchar) c)
                        : juce::String ("?");
        }

        return text + "'";
    }

    /** Sets the sample encoding from the compression type; an empty text when it is one the reader decodes. */
    juce::String readCompression (juce::uint32 type, int sampleSize, PcmLayout& layout)
    {
        // Only 'sowt' is little-endian; plain AIFF always arrives here as 'NONE'.
        layout.littleEndian = type == fourCC ("sowt");
        layout.encoding = PcmLayout::Encoding::signedInteger;

        if (type == fourCC ("fl32") || type == fourCC ("FL32") || type == fourCC ("fl64") || type == fourCC ("FL64"))
        {
            layout.encoding = PcmLayout::Encoding::floatingPoint;
            layout.bytesPerSample = (type == fourCC ("fl32") || type == fourCC ("FL32")) ? 4 : 8;
            layout.bits = (unsigned int) layout.bytesPerSample * 8;
            return {};
        }

        // These types fix the width and ignore the common chunk's sample size.
        if (type == fourCC ("in24") || type == fourCC ("in32"))
        {
            layout.bytesPerSample = type == fourCC ("in24") ? 3 : 4;
            layout.bits = (unsigned int) layout.bytesPerSample * 8;
            return {};
        }

        if (type == fourCC ("raw "))
        {
            layout.encoding = PcmLayout::Encoding::unsignedInteger;
            layout.bytesPerSample = 1;
            layout.bits = 8;
            return {};
        }

        if (type != fourCC ("NONE") && type != fourCC ("twos") && type != fourCC ("sowt"))
            return "compressed audio (" + quoted (type) + ")";

        if (sampleSize < 1 || sampleSize > 32)
            return juce::String (sampleSize) + "-bit samples";

        layout.bits = (unsigned int) sampleSize;
        // Rounds up to whole bytes: a 12-bit sample takes 2 bytes, a 20-bit one 3.
        layout.bytesPerSample = (sampleSize + 7) / 8;
        return {};
    }

    // What the chunk walk finds; the sizes stay as the raw 32-bit fields so openSource can tell
    // unwritten sizes from real ones.
    struct Header
    {
        bool hasCommon = false;
        bool hasSoundData = false;
        juce::uint32 statedFrames = 0;
        juce::uint32 soundDataSize = 0;
        juce::int64 soundDataBody = 0;
        juce::uint32 offset = 0;
        PcmLayout layout;
    };

    juce::String readCommon (juce::InputStream& stream, juce::int64 body, juce::uint32 size, bool isCompressedKind, Header& header)
    {
        juce::uint8 bytes[commonWithCompressionBytes] {};

        if (size < commonBytes || ! readBytesAt (stream, body, bytes, commonBytes))
            return "its common chunk is incomplete";

        auto compression = fourCC ("NONE");

        if (isCompressedKind)
        {
            if (size < commonWithCompressionBytes || ! readBytesAt (stream, body + commonBytes, bytes + commonBytes, 4))
                return "its common chunk is incomplete";

            compression = juce::ByteOrder::bigEndianInt (bytes + commonBytes);
        }

        auto& layout = header.layout;
        // Channels and sample size are signed 16-bit: a negative channel count is clamped to 0 and
        // refused as "no channels", and a negative sample size fails the 1-to-32 range.
        const auto channels = (juce::int16) juce::ByteOrder::bigEndianShort (bytes);
        layout.channels = (unsigned int) juce::jmax (0, (int) channels);
        // Channels sit at byte 0, the frame count at 2, the sample size at 6, the 10-byte rate at
        // 8 and, in AIFF-C, the compression type at 18.
        header.statedFrames = juce::ByteOrder::bigEndianInt (bytes + 2);
        layout.sampleRate = readExtended (bytes + 8);
        header.hasCommon = true;

        return readCompression (compression, (juce::int16) juce::ByteOrder::bigEndianShort (bytes + 6), layout);
    }

    juce::String readHeader (juce::InputStream& stream, Header& header)
    {
        juce::uint8 bytes[12] {};
        const auto fileSize = stream.getTotalLength();

        if (! readBytesAt (stream, 0, bytes, 12) || juce::ByteOrder::bigEndianInt (bytes) != fourCC ("FORM"))
            return "it has no FORM AIFF header";

        const auto kind = juce::ByteOrder::bigEndianInt (bytes + 8);

        if (kind != fourCC ("AIFF") && kind != fourCC ("AIFC"))
            return "it has no FORM AIFF header";

        juce::int64 position = 12;

        // The walk stops when a full 8-byte chunk header no longer fits or after maxChunks chunks;
        // the FORM size at byte 4 is not used.
        for (int chunks = 0; position + chunkHeaderBytes <= fileSize; ++chunks)
        {
            if (chunks == maxChunks)
                return "more than " + juce::String (maxChunks) + " chunks before its audio";

            // A failed read ends the walk, not the open; what was found so far is judged below.
            if (! readBytesAt (stream, position, bytes, chunkHeaderBytes))
                break;

            const auto chunkId = juce::ByteOrder::bigEndianInt (bytes);
            const auto size = juce::ByteOrder::bigEndianInt (bytes + 4);
            const auto body = position + chunkHeaderBytes;

            if (chunkId == fourCC ("COMM"))
            {
                const auto problem = readCommon (stream, body, size, kind == fourCC ("AIFC"), header);

                if (problem.isNotEmpty())
                    return problem;
            }
            else if (chunkId == fourCC ("SSND"))
            {
                if (! readBytesAt (stream, body, bytes, soundDataHeaderBytes))
                    return "its sound data chunk is incomplete";

                header.hasSoundData = true;
                header.soundDataSize = size;
                header.soundDataBody = body;
                // The 8 bytes just read are the offset and block size fields; only the offset is
                // kept.
                header.offset = juce::ByteOrder::bigEndianInt (bytes);

                // Stopping here with the common chunk known is what lets a chunk of unwritten
                // size, running to the end of the file, still open.
                if (header.hasCommon)
                    return {};

                // The common chunk would have to come after this one, but a size of 0 or all ones
                // gives no way to step past the audio to it.
                if (size == sizeNotWritten || size == 0)
                    return "it has no common chunk before its audio";
            }

            // Bodies are padded to an even length: a 5-byte chunk at 12 has its body at 20 and the
            // next chunk at 26. The sum is taken in 64 bits so a size near 2^32 does not wrap.
            position = body + (juce::int64) size + (size & 1);
        }

        if (! header.hasCommon)
            return "it has no common chunk";

        if (! header.hasSoundData)
            return "it has no sound data chunk";

        return {};
    }
}

std::unique_ptr<SourceReader> AiffSourceFormat::openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest&)
{
    Header header;
    auto problem = readHeader (*stream, header);
    auto& layout = header.layout;

    if (problem.isEmpty())
        problem = SourceLimits::checkChannelsAndRate (layout.channels, layout.sampleRate);

    if (problem.isEmpty())
        problem = layout.checkSampleFormat();

    if (problem.isNotEmpty())
    {
        failure = SourceFailure::unreadable (typeName, problem);
        return {};
    }

    // The audio starts after the chunk's 8 bytes of offset and block size, plus the stated offset.
    layout.dataStart = header.soundDataBody + soundDataHeaderBytes + (juce::int64) header.offset;

    const auto fileSize = stream->getTotalLength();
    const auto held = layout.framesIn (fileSize);
    const auto size = header.soundDataSize;
    // The placeholder counts as unwritten only when it reaches past the end of the file; a file
    // that long takes it as a real size.
    const auto sizeUnwritten = size == 0 || size == sizeNotWritten
                            || (size == soxPlaceholderSoundDataSize && header.soundDataBody + size > fileSize);

    if (sizeUnwritten)
    {
        layout.frames = held;
    }
    else
    {
        // Frames the chunk has room for after its fields and offset, clamped at 0 when the offset
        // exceeds the size: if getBytesPerFrame gives 4, a size of 4008 with offset 0 leaves 4000
        // bytes, 1000 frames.
        const auto chunkBytes = juce::jmax ((juce::int64) 0, (juce::int64) size - soundDataHeaderBytes - (juce::int64) header.offset);
        const auto inChunk = chunkBytes / layout.getBytesPerFrame();
        layout.frames = (juce::int64) header.statedFrames;

        // The stated count must fit both the chunk and the file; more frames than stated is
        // accepted and frames stays the stated count. Going on from the example, 44100 stated
        // frames at 44100 Hz fail with the file ending after 0.0 s of 1.0 s.
        if (juce::jmin (held, inChunk) < layout.frames)
        {
            failure = SourceFailure::endsEarly (juce::jmin (held, inChunk), layout.frames, layout.sampleRate);
            return {};
        }
    }

    // Only here does the reader take the stream; every refusal above leaves it in the caller's
    // pointer.
    return std::make_unique<PcmSourceReader> (stream.release(), typeName, layout);
}

// Routed through openSource so the framework's path refuses the same files.
juce::AudioFormatReader* AiffSourceFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return createReaderThroughSource (stream, deleteStreamIfOpeningFails);
}
