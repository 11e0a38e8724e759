/*
 * Walks the MPEG audio frames of a stream to fill an Mp3FrameScan. A Walker reads through a
 * buffered stream and skips leading ID3v2 tags. It then searches the next 64 KiB for a frame
 * confirmed by what follows it, and takes that frame's header as the stream's format. From there
 * it goes frame by frame, merging adjacent frames into segments and counting the audio frames.
 * Layer III frames have their checksum and reservoir reach checked, and tags and junk between
 * frames are stepped over. The first failure, or a set stop flag, is written to the result's
 * failure text and ends the walk.
 */
#include "mp3_frames.h"

#include "source_reader.h"

#include <cstring>

namespace
{
    const juce::String typeName ("MP3");

    constexpr int headerBytes = 4;
    constexpr int crcBytes = 2;
    constexpr int id3HeaderBytes = 10;
    constexpr int id3v1Bytes = 128;
    constexpr int apeFooterBytes = 32;
    // Searches read the file in 64 KiB blocks.
    constexpr int scanBufferBytes = 1 << 16;

    // How far past the tags the first frame may lie; further in, a file is
    // not an MP3 file that was meant to be read.
    constexpr juce::int64 firstFrameSearchBytes = 1 << 16;

    // Enough of the first frame for a Xing header and the LAME tag after it.
    constexpr int firstFrameBytesKept = 512;

    // Indexed as [MPEG-2 or 2.5][layer − 1][bit-rate index] in kbit/s. parseHeader refuses indices
    // 0 and 15 before any lookup.
    constexpr int bitRates[2][3][16] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1 } }
    };

    // Indexed by the parsed version, then the header's two-bit rate index.
    constexpr int sampleRates[3][3] = { { 44100, 48000, 32000 }, { 22050, 24000, 16000 }, { 11025, 12000, 8000 } };

    /** One frame header, decoded. */
    struct FrameHeader
    {
        int version = 0;           // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
        int layer = 0;             // 1 to 3
        bool hasCrc = false;
        int sampleRateIndex = 0;
        bool isMono = false;
        bool usesIntensityStereo = false;
        int size = 0;              // bytes, the header included
        int samples = 0;
        int sampleRate = 0;

        // Frames of one stream may differ in bit rate and padding, so size is not compared.
        bool continues (const FrameHeader& other) const noexcept
        {
            return version == other.version && layer == other.layer
                && sampleRateIndex == other.sampleRateIndex && isMono == other.isMono;
        }

        int getSideInfoBytes() const noexcept
        {
            // The same length sets where the Xing tag lies and how many bytes the checksum covers.
            return version == 0 ? (isMono ? 17 : 32) : (isMono ? 9 : 17);
        }
    };

    /** The header at bytes, if it is one the decoder takes: free-format
        frames and reserved values are not. */
    std::optional<FrameHeader> parseHeader (const juce::uint8* bytes) noexcept
    {
        // The sync word is eleven set bits.
        if (bytes[0] != 0xff || (bytes[1] & 0xe0) != 0xe0)
            return {};

        const auto versionBits = (bytes[1] >> 3) & 3;
        const auto layerBits = (bytes[1] >> 1) & 3;
        const auto bitRateIndex = bytes[2] >> 4;
        const auto rateIndex = (bytes[2] >> 2) & 3;
        const auto emphasis = bytes[3] & 3;

        // Refusing these values keeps every table lookup below in range.
        if (versionBits == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3 || emphasis == 2)
            return {};

        FrameHeader header;
        // Version bits 11, 10 and 00 become 0, 1 and 2.
        header.version = versionBits == 3 ? 0 : (versionBits == 2 ? 1 : 2);
        // Layer bits 11, 10 and 01 become layers 1, 2 and 3.
        header.layer = 4 - layerBits;
        header.hasCrc = (bytes[1] & 1) == 0;
        header.sampleRateIndex = rateIndex;
        header.isMono = ((bytes[3] >> 6) & 3) == 3;
        // Joint-stereo mode with the intensity bit of the mode extension set.
        header.usesIntensityStereo = ((bytes[3] >> 6) & 3) == 1 && ((bytes[3] >> 4) & 1) != 0;
        header.sampleRate = sampleRates[header.version][rateIndex];

        const auto padding = (bytes[2] >> 1) & 1;
        const auto isLowRate = header.version != 0 ? 1 : 0;
        const auto bitRate = bitRates[isLowRate][header.layer - 1][bitRateIndex] * 1000;

        switch (header.layer)
        {
            case 1:
                header.size = (12 * bitRate / header.sampleRate + padding) * 4;
                header.samples = 384;
                break;

            case 2:
                header.size = 144 * bitRate / header.sampleRate + padding;
                header.samples = 1152;
                break;

            default:
                // MPEG-1 at 128 kbit/s and 44100 Hz gives 144 × 128000 / 44100 = 417 bytes, or 418
                // with padding.
                header.size = (isLowRate != 0 ? 72 : 144) * bitRate / header.sampleRate + padding;
                header.samples = isLowRate != 0 ? 576 : 1152;
                break;
        }

        const auto crcAndSideInfo = (header.hasCrc ? crcBytes : 0) + (header.layer == 3 ? header.getSideInfoBytes() : 0);

        // A frame too short for its own header, checksum and side information is refused, so later
        // reads of those bytes stay inside it.
        if (header.size < headerBytes + crcAndSideInfo)
            return {};

        return header;
    }

    // Shifts MSB first with polynomial 0x8005, carrying on from the crc passed in so one sum can
    // span separate byte runs.
    juce::uint16 crc16 (const juce::uint8* bytes, int count, juce::uint16 crc) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            crc ^= (juce::uint16) (bytes[i] << 8);

            for (int bit = 0; bit < 8; ++bit)
                crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
        }

        return crc;
    }

    // Seven bits per byte, so the bytes 00 00 02 01 give 2 × 128 + 1 = 257.
    juce::int64 syncSafe (const juce::uint8* bytes) noexcept
    {
        return ((juce::int64) (bytes[0] & 0x7f) << 21) | ((bytes[1] & 0x7f) << 14) | ((bytes[2] & 0x7f) << 7) | (bytes[3] & 0x7f);
    }

    juce::uint32 bigEndian32 (const juce::uint8* bytes) noexcept
    {
        return ((juce::uint32) bytes[0] << 24) | ((juce::uint32) bytes[1] << 16) | ((juce::uint32) bytes[2] << 8) | bytes[3];
    }

    juce::uint32 littleEndian32 (const juce::uint8* bytes) noexcept
    {
        return ((juce::uint32) bytes[3] << 24) | ((juce::uint32) bytes[2] << 16) | ((juce::uint32) bytes[1] << 8) | bytes[0];
    }

    /** Walks one file's frames. */
    class Walker
    {
    public:
        // fileSize is taken once here, and every later read is checked against it.
        Walker (juce::InputStream& source, const StopRequest& stopRequest, Mp3FrameScan& resultToFill)
            : stream (source, scanBufferBytes), fileSize (source.getTotalLength()), stop (stopRequest), result (resultToFill)
        {
        }

        void run()
        {
            auto position = skipId3v2 (0);
            const auto first = findFirstFrame (position);

            if (first < 0)
            {
                if (result.failure.isEmpty())
                    result.failure = SourceFailure::unreadable (typeName, "no MPEG audio frames were found");

                return;
            }

            // The header is there because findFirstFrame only returns positions whose header
            // parsed.
            format = *headerAt (first);
            result.sampleRate = format.sampleRate;
            result.channels = format.isMono ? 1 : 2;
            result.samplesPerFrame = format.samples;
            readFirstFrame (first);

            position = first;

            while (position < fileSize && result.failure.isEmpty())
            {
                if (hasBeenStopped())
                    return;

                // A frame of the stream's format is taken; anything else, including a header of
                // another format, goes to stepOver.
                if (const auto header = headerAt (position); header.has_value() && header->continues (format))
                    position = takeFrame (position, *header);
                else
                    position = stepOver (position);
            }

            // A frame count of 1000 with 900 frames walked reports the file as ending after 900 ×
            // 1152 of 1152000 sample frames.
            if (result.failure.isEmpty() && statedFrames.has_value() && *statedFrames > result.audioFrames)
                result.failure = SourceFailure::endsEarly (result.getSampleFrames(), *statedFrames * format.samples, format.sampleRate);
        }

    private:
        /** A file of a gigabyte takes seconds to walk from a cold disk, so the
            walk looks for a stop at every frame and every stretch of junk. */
        bool hasBeenStopped()
        {
            if (! stop.load())
                return false;

            result.failure = "the walk over its frames was stopped";
            return true;
        }

        bool readAt (juce::int64 position, void* destination, int numBytes)
        {
            // Any range not wholly inside the file is refused without reading.
            return position >= 0 && position + numBytes <= fileSize && readBytesAt (stream, position, destination, numBytes);
        }

        std::optional<FrameHeader> headerAt (juce::int64 position)
        {
            juce::uint8 bytes[headerBytes];

            if (! readAt (position, bytes, headerBytes))
                return {};

            return parseHeader (bytes);
        }

        juce::int64 skipId3v2 (juce::int64 position)
        {
            juce::uint8 bytes[id3HeaderBytes];

            // Back-to-back tags are all skipped. Each costs its 10-byte header, its sync-safe size
            // and, when flag 0x10 is set, a 10-byte footer.
            while (readAt (position, bytes, id3HeaderBytes) && std::memcmp (bytes, "ID3", 3) == 0)
                position += id3HeaderBytes + syncSafe (bytes + 6) + ((bytes[5] & 0x10) != 0 ? id3HeaderBytes : 0);

            return position;
        }

        /** True when a frame with this header at position is followed by another
            of the same stream, by a tag or by the end of the file: a lone pair
            of sync bytes in other data rarely is. */
        bool isConfirmed (juce::int64 position, const FrameHeader& header)
        {
            // A frame that ends exactly at the end of the file, or just before a trailing tag,
            // counts as confirmed.
            const auto next = position + header.size;

            if (next == fileSize || isTrailingTag (next))
                return true;

            const auto following = headerAt (next);
            return following.has_value() && following->continues (header);
        }

        /** The first confirmed frame from position on, or -1. */
        juce::int64 findFirstFrame (juce::int64 position)
        {
            // The first frame must start within 64 KiB of the tags.
            return findFrame (position, juce::jmin (fileSize, position + firstFrameSearchBytes), nullptr);
        }

        /** The next confirmed frame in [from, to), of the stream's format if one is given; -1 if none. */
        juce::int64 findFrame (juce::int64 from, juce::int64 to, const FrameHeader* ofFormat)
        {
            // Each block reads three bytes more than it scans, so a header beginning on the
            // block's last byte is read whole.
            juce::HeapBlock<juce::uint8> window (scanBufferBytes + headerBytes);

            for (auto start = from; start < to; start += scanBufferBytes)
            {
                if (hasBeenStopped())
                    return -1;

                const auto count = (int) juce::jmin ((juce::int64) scanBufferBytes + headerBytes - 1, fileSize - start);

                // Fewer than four bytes left, or a failed read, ends the search with -1.
                if (count < headerBytes || ! readAt (start, window, count))
                    return -1;

                for (int i = 0; i + headerBytes <= count && start + i < to && i < scanBufferBytes; ++i)
                {
                    if (window[i] != 0xff)
                        continue;

                    const auto header = parseHeader (window + i);

                    if (header.has_value() && (ofFormat == nullptr || header->continues (*ofFormat))
                        && isConfirmed (start + i, *header))
                        return start + i;
                }
            }

            return -1;
        }

        void readFirstFrame (juce::int64 position)
        {
            const auto header = *headerAt (position);
            // At most 512 bytes are kept, or the whole frame if it is shorter.
            result.firstFrame.resize ((size_t) juce::jmin (header.size, firstFrameBytesKept));
            readAt (position, result.firstFrame.data(), (int) result.firstFrame.size());

            // Where the decoder looks for a Xing or Info header: after the side
            // information, whether or not a checksum comes first.
            if (header.layer != 3)
                return;

            // For MPEG-1 stereo this is 4 + 32 = 36.
            const auto tagOffset = headerBytes + header.getSideInfoBytes();

            // Twelve bytes cover the tag name, its flags and the frame count.
            if ((int) result.firstFrame.size() < tagOffset + 12)
                return;

            const auto* tag = result.firstFrame.data() + tagOffset;

            if (std::memcmp (tag, "Xing", 4) != 0 && std::memcmp (tag, "Info", 4) != 0)
                return;

            result.firstFrameDescribesStream = true;

            // Flag bit 0 means a frame count follows; it is compared with the walked count at the
            // end.
            if ((bigEndian32 (tag + 4) & 1) != 0)
                statedFrames = (juce::int64) bigEndian32 (tag + 8);
        }

        juce::int64 takeFrame (juce::int64 position, const FrameHeader& header)
        {
            if (position + header.size > fileSize)
            {
                result.failure = SourceFailure::damagedAfter ("the file ends inside an MPEG frame",
                                                              result.getSampleFrames(), format.sampleRate);
                return fileSize;
            }

            // Only the first frame taken can be the description frame. It joins the segments, but
            // it skips the layer III checks and is not counted.
            const auto isDescription = result.segments.empty() && result.firstFrameDescribesStream;

            if (header.layer == 3 && ! isDescription && ! checkLayer3Frame (position, header))
                return fileSize;

            // A frame that starts where the last segment ends lengthens that segment; after
            // skipped bytes a new one begins.
            if (! result.segments.empty() && result.segments.back().start + result.segments.back().length == position)
                result.segments.back().length += header.size;
            else
                result.segments.push_back ({ position, header.size });

            if (! isDescription)
                ++result.audioFrames;

            return position + header.size;
        }

        /** Checks a layer III frame's checksum and where its audio data begins. */
        bool checkLayer3Frame (juce::int64 position, const FrameHeader& header)
        {
            // The framework's decoder writes past its buffers on some frames
            // in intensity stereo, which LAME never writes and few files use.
            if (header.usesIntensityStereo)
            {
                result.failure = SourceFailure::unreadable (typeName, "it uses intensity stereo, which the MP3 decoder "
                                                                      "cannot read safely");
                return false;
            }

            juce::uint8 bytes[headerBytes + crcBytes + 32];
            const auto sideInfoBytes = header.getSideInfoBytes();
            const auto crcSpace = header.hasCrc ? crcBytes : 0;

            if (! readAt (position, bytes, headerBytes + crcSpace + sideInfoBytes))
                return false;

            const auto* sideInfo = bytes + headerBytes + crcSpace;

            if (header.hasCrc)
            {
                const auto stored = (juce::uint16) ((bytes[headerBytes] << 8) | bytes[headerBytes + 1]);
                // The sum starts at 0xffff and covers header bytes 2 and 3, then the side
                // information.
                const auto computed = crc16 (sideInfo, sideInfoBytes, crc16 (bytes + 2, 2, 0xffff));

                if (stored != computed)
                {
                    result.failure = SourceFailure::damagedAfter ("an MPEG frame fails its checksum",
                                                                  result.getSampleFrames(), format.sampleRate);
                    return false;
                }
            }

            // The frame's audio data may begin in the frames before it, but
            // no further back than the stream's own audio data reaches.
            const auto mainDataBegin = header.version == 0 ? (sideInfo[0] << 1) | (sideInfo[1] >> 7) : sideInfo[0];

            if (mainDataBegin > reservoirBytes)
            {
                result.failure = SourceFailure::damagedAfter ("an MPEG frame refers to audio data the stream does not hold",
                                                              result.getSampleFrames(), format.sampleRate);
                return false;
            }

            // Each frame adds the bytes after its header, checksum and side information, capped at
            // 4096. A 418-byte MPEG-1 stereo frame without a checksum adds 418 − 4 − 32 = 382.
            reservoirBytes = juce::jmin (reservoirBytes + header.size - headerBytes - crcSpace - sideInfoBytes, maxReservoirBytes);
            return true;
        }

        bool isTrailingTag (juce::int64 position)
        {
            juce::uint8 bytes[apeFooterBytes];

            // ID3v1 counts only when it fills exactly the last 128 bytes.
            if (readAt (position, bytes, 3) && std::memcmp (bytes, "TAG", 3) == 0 && position + id3v1Bytes == fileSize)
                return true;

            if (readAt (position, bytes, 8) && std::memcmp (bytes, "APETAGEX", 8) == 0)
                return true;

            return readAt (position, bytes, 11) && std::memcmp (bytes, "LYRICSBEGIN", 11) == 0;
        }

        /** Where the walk goes on when no frame of the stream lies at position. */
        juce::int64 stepOver (juce::int64 position)
        {
            juce::uint8 bytes[apeFooterBytes];

            if (readAt (position, bytes, id3HeaderBytes) && std::memcmp (bytes, "ID3", 3) == 0)
                return skipId3v2 (position);

            // An APE header is skipped by 32 bytes plus the little-endian size stored at offset
            // 12.
            if (readAt (position, bytes, apeFooterBytes) && std::memcmp (bytes, "APETAGEX", 8) == 0)
                return position + apeFooterBytes + juce::jmax ((juce::int64) 0, (juce::int64) littleEndian32 (bytes + 12));

            // A trailing tag ends the walk without failure.
            if (isTrailingTag (position))
                return fileSize;

            // A frame of another sample rate, layer or channel count that is
            // followed by more of its kind is a second stream, not junk.
            if (const auto other = headerAt (position); other.has_value() && ! other->continues (format)
                                                        && position + other->size < fileSize
                                                        && isConfirmed (position, *other))
            {
                result.failure = SourceFailure::unreadable (typeName, "its sample rate, layer or channels change after "
                                                                        + SourceFailure::seconds (result.getSampleFrames(), format.sampleRate));
                return fileSize;
            }

            // Otherwise the walk moves to the next confirmed frame of the stream's format, or ends
            // without failure if none is left.
            const auto next = findFrame (position + 1, fileSize, &format);
            return next < 0 ? fileSize : next;
        }

        // Upper bound on the reservoirBytes tally kept across frames.
        static constexpr int maxReservoirBytes = 1 << 12;

        juce::BufferedInputStream stream;
        juce::int64 fileSize;
        const StopRequest& stop;
        Mp3FrameScan& result;
        FrameHeader format;
        // Set only from a Xing or Info tag whose frame-count flag is on.
        std::optional<juce::int64> statedFrames;
        // Bytes of audio data held by frames already taken that later frames may refer back to.
        int reservoirBytes = 0;
    };
}

Mp3FrameScan Mp3FrameScan::scan (juce::InputStream& stream, const StopRequest& stop)
{
    Mp3FrameScan result;
    // The Walker writes straight into result, so a failed or stopped walk still returns what it
    // gathered before stopping.
    Walker (stream, stop, result).run();
    return result;
}
