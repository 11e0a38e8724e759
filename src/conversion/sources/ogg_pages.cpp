#include "ogg_pages.h"

#include <cstring>
#include <vector>

namespace
{
    constexpr int pageHeaderBytes = 27;
    constexpr int maxPageBytes = pageHeaderBytes + 255 + 255 * 255;
    constexpr juce::uint8 beginsStreamFlag = 2;
    constexpr juce::uint8 endsStreamFlag = 4;
    constexpr int searchBlockBytes = 1 << 16;

    struct CrcTable
    {
        CrcTable()
        {
            for (juce::uint32 i = 0; i < 256; ++i)
            {
                auto crc = i << 24;

                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;

                entries[i] = crc;
            }
        }

        juce::uint32 entries[256];
    };

    /** The checksum of a page, counting its checksum field as zeros. */
    juce::uint32 pageCrc (const juce::uint8* page, int length) noexcept
    {
        static const CrcTable table;
        juce::uint32 crc = 0;

        for (int i = 0; i < length; ++i)
            crc = (crc << 8) ^ table.entries[((crc >> 24) ^ (i >= 22 && i < 26 ? 0u : page[i])) & 0xff];

        return crc;
    }

    /** The length of the whole page with a good checksum at position, or 0. */
    int readPage (juce::InputStream& stream, juce::int64 position, juce::int64 fileSize, std::vector<juce::uint8>& page)
    {
        if (! readBytesAt (stream, position, page.data(), pageHeaderBytes)
            || std::memcmp (page.data(), "OggS", 4) != 0 || page[4] != 0)
            return 0;

        const auto segments = (int) page[26];

        if (! readBytesAt (stream, position + pageHeaderBytes, page.data() + pageHeaderBytes, segments))
            return 0;

        auto length = pageHeaderBytes + segments;

        for (int i = 0; i < segments; ++i)
            length += page[(size_t) (pageHeaderBytes + i)];

        if (position + length > fileSize
            || ! readBytesAt (stream, position + pageHeaderBytes + segments, page.data() + pageHeaderBytes + segments,
                              length - pageHeaderBytes - segments))
            return 0;

        return pageCrc (page.data(), length) == juce::ByteOrder::littleEndianInt (page.data() + 22) ? length : 0;
    }

    /** Where the next "OggS" at or after position begins, or the file's end
        (also where a stop ends the search). */
    juce::int64 findCapturePattern (juce::InputStream& stream, juce::int64 position, juce::int64 fileSize,
                                    const StopRequest& stop)
    {
        std::vector<char> block ((size_t) searchBlockBytes);

        for (; position + 4 <= fileSize && ! stop.load(); position += searchBlockBytes - 3)
        {
            const auto count = (int) juce::jmin ((juce::int64) searchBlockBytes, fileSize - position);

            if (! readBytesAt (stream, position, block.data(), count))
                break;

            for (int i = 0; i + 4 <= count; ++i)
                if (std::memcmp (block.data() + i, "OggS", 4) == 0)
                    return position + i;
        }

        return fileSize;
    }
}

namespace OggPages
{
    PageWalk walk (juce::InputStream& source, const StopRequest& stop)
    {
        juce::BufferedInputStream stream (source, searchBlockBytes);
        const auto fileSize = source.getTotalLength();
        std::vector<juce::uint8> page ((size_t) maxPageBytes);
        PageWalk walk;
        juce::int64 position = 0;
        juce::int64 endOfLastPage = 0;

        // A file of a gigabyte takes seconds to walk from a cold disk, so a
        // stop is looked for at every page and every stretch of junk.
        while ((position = findCapturePattern (stream, position, fileSize, stop)) < fileSize && ! stop.load())
        {
            const auto length = readPage (stream, position, fileSize, page);

            if (length == 0)
            {
                ++position;
                continue;
            }

            if ((page[5] & beginsStreamFlag) != 0)
                ++walk.streams;

            walk.lastPageEndsStream = (page[5] & endsStreamFlag) != 0;
            position += length;
            endOfLastPage = position;
        }

        if (stop.load())
        {
            walk.stopped = true;
            return walk;
        }

        // Bytes after the last page that begin another one are what is left
        // of a page the file was cut in; anything else is a tag or junk.
        char rest[4] {};
        const auto restBytes = (int) juce::jmin ((juce::int64) 4, fileSize - endOfLastPage);
        walk.endsInsidePage = restBytes > 0 && readBytesAt (stream, endOfLastPage, rest, restBytes)
                              && std::memcmp (rest, "OggS", (size_t) restBytes) == 0;
        return walk;
    }

    juce::String whyIncomplete (const PageWalk& walk, juce::int64 lengthInFrames, double sampleRate)
    {
        if (walk.endsInsidePage)
            return SourceFailure::damagedAfter ("the file ends inside an Ogg page", lengthInFrames, sampleRate);

        if (! walk.lastPageEndsStream)
            return SourceFailure::damagedAfter ("the file ends before the Ogg stream does", lengthInFrames, sampleRate);

        return {};
    }

    Codec firstStreamCodec (juce::InputStream& stream)
    {
        juce::uint8 header[pageHeaderBytes + 255] {};

        if (! readBytesAt (stream, 0, header, pageHeaderBytes) || std::memcmp (header, "OggS", 4) != 0)
            return Codec::none;

        // The first packet of a stream begins right after the first page's segment table.
        const auto segments = (int) header[26];
        char packet[8] {};

        if (! readBytesAt (stream, pageHeaderBytes + segments, packet, sizeof (packet)))
            return Codec::none;

        if (std::memcmp (packet, "\x01vorbis", 7) == 0)
            return Codec::vorbis;

        if (std::memcmp (packet, "OpusHead", 8) == 0)
            return Codec::opus;

        if (std::memcmp (packet, "\x7f" "FLAC", 5) == 0)
            return Codec::flac;

        return Codec::none;
    }
}
