/*
 * Reads Ogg Vorbis files through libvorbisfile, after checking the file's pages itself. walkPages
 * scans every page with a good checksum. It counts stream beginnings and notes whether the last
 * page closes the stream or the file is cut inside a page. open rejects files with several
 * streams, then runs checkHeaders, which opens the decoder through callbacks on the reader's
 * input. After that it reports the damage the walk found. readSamples decodes forward, seeking
 * only when a request does not continue the previous one. It turns an early end or a decoder error
 * into a stored failure rather than silence.
 */
#include "ogg_source.h"

#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace
{
    const juce::String typeName ("Ogg Vorbis");
    const juce::String whatStatesTheLength ("its last page");

    // Bits per sample the table shows for Vorbis, which has no depth of its own.
    constexpr unsigned int reportedBits = 16;

    // A Vorbis packet gives at most 4096 new frames and takes at least two
    // bytes of the file, one of them for its lacing value.
    constexpr juce::int64 maxFramesPerByte = 2048;

    constexpr int pageHeaderBytes = 27;
    // The largest possible page: a header, 255 lacing values and 255 segments of 255 bytes. Page
    // buffers are this size, so readPage never writes past them.
    constexpr int maxPageBytes = pageHeaderBytes + 255 + 255 * 255;
    // Bits of header byte 5 that mark a stream's first and last page.
    constexpr juce::uint8 beginsStreamFlag = 2;
    constexpr juce::uint8 endsStreamFlag = 4;
    constexpr int searchBlockBytes = 1 << 16;

    // Lookup table for the page checksum, one entry per byte value, built once through pageCrc's
    // static.
    struct CrcTable
    {
        CrcTable()
        {
            for (juce::uint32 i = 0; i < 256; ++i)
            {
                // Each byte value enters in the top eight bits and is shifted out most significant
                // bit first, with no reflection.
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

        // Bytes 22 to 25 hold the stored checksum, so they are fed in as zeros and the result can
        // be compared with that field. The checksum starts at zero and is not inverted at the end.
        for (int i = 0; i < length; ++i)
            crc = (crc << 8) ^ table.entries[((crc >> 24) ^ (i >= 22 && i < 26 ? 0u : page[i])) & 0xff];

        return crc;
    }

    /** What a walk over the pages of a file found. */
    struct PageWalk
    {
        int streams = 0;
        bool lastPageEndsStream = false;
        bool endsInsidePage = false;
        bool stopped = false;
    };

    /** The length of the whole page with a good checksum at position, or 0. */
    int readPage (juce::InputStream& stream, juce::int64 position, juce::int64 fileSize, std::vector<juce::uint8>& page)
    {
        // Besides the capture pattern, byte 4, the stream structure version, must be zero.
        if (! readBytesAt (stream, position, page.data(), pageHeaderBytes)
            || std::memcmp (page.data(), "OggS", 4) != 0 || page[4] != 0)
            return 0;

        const auto segments = (int) page[26];

        if (! readBytesAt (stream, position + pageHeaderBytes, page.data() + pageHeaderBytes, segments))
            return 0;

        auto length = pageHeaderBytes + segments;

        // The body length is the sum of the lacing values: values 255 and 10 give 27 + 2 + 265 =
        // 294 bytes.
        for (int i = 0; i < segments; ++i)
            length += page[(size_t) (pageHeaderBytes + i)];

        // A page running past the file's end counts as no page.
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

        // Each block starts three bytes before the previous one ended, at 0, 65,533, 131,066 and
        // so on. A pattern split across two blocks is therefore found whole in the second.
        for (; position + 4 <= fileSize && ! stop.load(); position += searchBlockBytes - 3)
        {
            const auto count = (int) juce::jmin ((juce::int64) searchBlockBytes, fileSize - position);

            // A read failure ends the search as if the file had ended there.
            if (! readBytesAt (stream, position, block.data(), count))
                break;

            for (int i = 0; i + 4 <= count; ++i)
                if (std::memcmp (block.data() + i, "OggS", 4) == 0)
                    return position + i;
        }

        return fileSize;
    }

    /** Walks a file's whole pages in order, over whatever lies between them. */
    PageWalk walkPages (juce::InputStream& source, const StopRequest& stop)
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

            // A bad page is passed by one byte only, so a good page starting inside its bytes can
            // still be found.
            if (length == 0)
            {
                ++position;
                continue;
            }

            if ((page[5] & beginsStreamFlag) != 0)
                ++walk.streams;

            // Overwritten by every good page, so only the last page's flag remains.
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
        // Only the bytes that remain are compared with the start of the pattern, so a file ending
        // in "Og" after its last page counts as cut inside a page. When no page was found,
        // endOfLastPage stays 0 and the file's first bytes are checked.
        const auto restBytes = (int) juce::jmin ((juce::int64) 4, fileSize - endOfLastPage);
        walk.endsInsidePage = restBytes > 0 && readBytesAt (stream, endOfLastPage, rest, restBytes)
                              && std::memcmp (rest, "OggS", (size_t) restBytes) == 0;
        return walk;
    }

    juce::String describeOpenError (int error)
    {
        switch (error)
        {
            case OV_ENOTVORBIS: return "it holds no Vorbis stream";
            case OV_EVERSION:   return "its Vorbis version is not supported";
            case OV_EBADHEADER: return "its Vorbis headers are bad";
            case OV_EREAD:      return "it cannot be read";
            default:            return "its Vorbis stream cannot be opened";
        }
    }

    juce::String describeReadError (long error)
    {
        switch (error)
        {
            case OV_HOLE:     return "the Ogg stream has a gap or a corrupt page";
            case OV_EBADLINK: return "a link of the Ogg stream is bad";
            default:          return "the Vorbis decoder stopped";
        }
    }

    class OggSourceReader : public SourceReader
    {
    public:
        explicit OggSourceReader (juce::InputStream* stream) : SourceReader (stream, typeName) {}

        ~OggSourceReader() override
        {
            // isOpen is set as soon as ov_open_callbacks succeeds, so a decoder whose later header
            // checks failed is still cleared here.
            if (isOpen)
                ov_clear (&file);
        }

        /** Reads the headers; an empty text when the stream can be decoded,
            otherwise why not. */
        juce::String open (const StopRequest& stop)
        {
            // Chained streams are not read: libvorbisfile leaks what it read of
            // a chain whose later link is bad, and opening a chain of short
            // streams leaves it in a later one.
            const auto pages = walkPages (*input, stop);
            // The walk moved the stream; the decoder must read its headers from the start.
            input->setPosition (0);

            if (pages.stopped)
                return "the walk over its pages was stopped";

            if (pages.streams > 1)
                return SourceFailure::unreadable (typeName, "it holds " + juce::String (pages.streams)
                                                            + " chained or multiplexed streams, and only single streams are read");

            const auto problem = checkHeaders();

            // When the file is cut and the decoder could not even be opened, the cut is given as
            // the reason.
            if (problem.isNotEmpty())
                return SourceFailure::unreadable (typeName, pages.endsInsidePage && ! isOpen ? "the file ends inside its headers"
                                                                                              : problem);

            // The cut or missing end is placed at lengthInSamples, the length the last whole page
            // states.
            if (pages.endsInsidePage)
                return SourceFailure::damagedAfter ("the file ends inside an Ogg page", lengthInSamples, sampleRate);

            if (! pages.lastPageEndsStream)
                return SourceFailure::damagedAfter ("the file ends before the Ogg stream does", lengthInSamples, sampleRate);

            return {};
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            clearBeyondEnd (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

            if (numSamples <= 0)
                return true;

            if (getFailure().isNotEmpty())
                return false;

            // Consecutive reads continue where the previous one ended; only a jump calls
            // ov_pcm_seek.
            if (startSampleInFile != position)
            {
                if (ov_pcm_seek (&file, (ogg_int64_t) startSampleInFile) != 0)
                    return fail (SourceFailure::damagedAfter ("the Ogg stream cannot be searched", startSampleInFile, sampleRate));

                position = startSampleInFile;
            }

            // Destination channels beyond the stream's count are not written, and null channel
            // pointers are skipped.
            const auto channels = juce::jmin (numDestChannels, (int) numChannels);

            while (numSamples > 0)
            {
                float** decoded = nullptr;
                int link = 0;
                // The decoder may return fewer frames than asked, so the loop repeats until the
                // request is filled.
                const auto got = ov_read_float (&file, &decoded, numSamples, &link);

                // Zero means the decoder reached the stream's end before the frames this read
                // wants, so the audio is shorter than its last page states.
                if (got == 0)
                    return fail (SourceFailure::endsEarly (position, lengthInSamples, sampleRate, whatStatesTheLength));

                if (got < 0)
                    return fail (SourceFailure::damagedAfter (describeReadError (got), position, sampleRate));

                const auto count = (int) juce::jmin ((long) numSamples, got);

                // Float frames are copied as raw bytes into the int buffers, as
                // usesFloatingPointData announces.
                for (int channel = 0; channel < channels; ++channel)
                    if (auto* destination = destChannels[channel])
                        std::memcpy (destination + startOffsetInDestBuffer, decoded[channel], (size_t) count * sizeof (float));

                position += count;
                startOffsetInDestBuffer += count;
                numSamples -= count;
            }

            return true;
        }

    private:
        juce::String checkHeaders()
        {
            // No close callback is given, so libvorbisfile never closes input, which stays with
            // the reader.
            const ov_callbacks callbacks { readCallback, seekCallback, nullptr, tellCallback };
            const auto error = ov_open_callbacks (this, &file, nullptr, 0, callbacks);

            if (error != 0)
                return describeOpenError (error);

            isOpen = true;

            const auto* first = ov_info (&file, 0);

            if (first == nullptr)
                return describeOpenError (OV_EBADHEADER);

            const auto problem = SourceLimits::checkChannelsAndRate (first->channels, (double) first->rate);

            if (problem.isNotEmpty())
                return problem;

            // Each further link must match the first link in channels and rate, because the reader
            // states only one of each.
            for (long link = 1; link < ov_streams (&file); ++link)
            {
                const auto* info = ov_info (&file, (int) link);

                if (info == nullptr || info->channels != first->channels || info->rate != first->rate)
                    return "its chained streams differ in channels or sample rate";
            }

            const auto total = ov_pcm_total (&file, -1);

            if (total < 0)
                return "its length cannot be found";

            const auto fileSize = input->getTotalLength();

            // At most 2048 frames fit per file byte, so a 1,000-byte file holds at most 2,048,000
            // frames. A stated 3,000,000 gives 3,000,000 / 2048 = 1,464, which is more than 1,000,
            // and is refused.
            if (total / maxFramesPerByte > fileSize)
                return "its pages state " + juce::String ((juce::int64) total) + " sample frames, more than a file of "
                       + juce::File::descriptionOfSizeInBytes (fileSize) + " can hold";

            // The reader's properties are set only once every check has passed.
            sampleRate = (double) first->rate;
            numChannels = (unsigned int) first->channels;
            bitsPerSample = reportedBits;
            usesFloatingPointData = true;
            lengthInSamples = (juce::int64) total;
            return {};
        }

        static size_t readCallback (void* destination, size_t size, size_t count, void* source)
        {
            auto& self = *static_cast<OggSourceReader*> (source);
            // juce reads take an int count, so one request is capped at INT_MAX bytes.
            const auto wanted = juce::jmin (size * count, (size_t) INT_MAX);
            const auto got = self.input->read (destination, (int) wanted);

            // The decoder takes a short read with errno set for a read error,
            // and errno may still hold an earlier call's error.
            errno = 0;
            // Reports whole items only: a negative count becomes 0 and a partial item is dropped.
            // A size of 0 yields 0.
            return size > 0 ? (size_t) juce::jmax (0, got) / size : 0;
        }

        static int seekCallback (void* source, ogg_int64_t offset, int whence)
        {
            auto& input = *static_cast<OggSourceReader*> (source)->input;

            // Offsets from the current position or the end are made absolute; a negative result
            // fails. The return is 0 or -1, as with fseek.
            if (whence == SEEK_CUR)
                offset += input.getPosition();
            else if (whence == SEEK_END)
                offset += input.getTotalLength();

            return offset >= 0 && input.setPosition ((juce::int64) offset) ? 0 : -1;
        }

        static long tellCallback (void* source)
        {
            return (long) static_cast<OggSourceReader*> (source)->input->getPosition();
        }

        OggVorbis_File file {};
        bool isOpen = false;
        // The next frame readSamples delivers without seeking, kept in step with the decoder's
        // place.
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE (OggSourceReader)
    };
}

std::unique_ptr<SourceReader> OggSourceFormat::openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest& stop)
{
    return openChecked<OggSourceReader> (stream, failure, stop);
}

juce::AudioFormatReader* OggSourceFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return createReaderThroughSource (stream, deleteStreamIfOpeningFails);
}
