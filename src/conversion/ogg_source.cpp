#include "ogg_source.h"

#include <vorbis/vorbisfile.h>

#include <climits>
#include <cstring>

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
    constexpr int endOfStreamFlag = 4;
    constexpr int tailBytesExamined = 1 << 17;

    juce::uint32 oggCrc (const juce::uint8* bytes, int count) noexcept
    {
        juce::uint32 crc = 0;

        for (int i = 0; i < count; ++i)
        {
            crc ^= (juce::uint32) bytes[i] << 24;

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }

        return crc;
    }

    /** The length of the Ogg page at bytes, if a whole page with a good
        checksum lies there within count bytes; 0 otherwise. */
    int pageLength (const juce::uint8* bytes, int count, bool& endsStream)
    {
        if (count < pageHeaderBytes || std::memcmp (bytes, "OggS", 4) != 0 || bytes[4] != 0)
            return 0;

        const auto segments = (int) bytes[26];
        auto length = pageHeaderBytes + segments;

        if (length > count)
            return 0;

        for (int i = 0; i < segments; ++i)
            length += bytes[pageHeaderBytes + i];

        if (length > count)
            return 0;

        juce::HeapBlock<juce::uint8> page ((size_t) length);
        std::memcpy (page, bytes, (size_t) length);
        std::memset (page + 22, 0, 4);

        if (oggCrc (page, length) != juce::ByteOrder::littleEndianInt (bytes + 22))
            return 0;

        endsStream = (bytes[5] & endOfStreamFlag) != 0;
        return length;
    }

    /** Why the end of the file is not the end of a stream, or an empty text:
        its last page must be whole and carry the end-of-stream flag, or the
        file was cut short. Bytes after the last page that do not begin
        another page are a tag or junk, and pass. */
    juce::String checkEnding (juce::InputStream& stream)
    {
        const auto fileSize = stream.getTotalLength();
        const auto count = (int) juce::jmin (fileSize, (juce::int64) tailBytesExamined);
        juce::HeapBlock<juce::uint8> tail ((size_t) count);

        if (! readBytesAt (stream, fileSize - count, tail, count))
            return "the file ends inside an Ogg page";

        for (auto start = count - pageHeaderBytes; start >= 0; --start)
        {
            bool endsStream = false;
            const auto length = pageLength (tail + start, count - start, endsStream);

            if (length == 0)
                continue;

            const auto rest = count - (start + length);
            const auto* after = tail + start + length;

            if (rest > 0 && std::memcmp (after, "OggS", (size_t) juce::jmin (rest, 4)) == 0)
                return "the file ends inside an Ogg page";

            return endsStream ? juce::String() : juce::String ("the file ends before the Ogg stream does");
        }

        return "the file ends inside an Ogg page";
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
            if (isOpen)
                ov_clear (&file);
        }

        /** Reads the headers; an empty text when the stream can be decoded,
            otherwise why not. */
        juce::String open()
        {
            const auto problem = checkHeaders();

            if (problem.isNotEmpty())
                return SourceFailure::unreadable (typeName, problem);

            // The decoder reads on from where it left the stream.
            const auto decoderPosition = input->getPosition();
            const auto ending = checkEnding (*input);
            input->setPosition (decoderPosition);

            if (ending.isNotEmpty())
                return SourceFailure::damagedAfter (ending, lengthInSamples, sampleRate);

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

            if (startSampleInFile != position)
            {
                if (ov_pcm_seek (&file, (ogg_int64_t) startSampleInFile) != 0)
                    return fail (SourceFailure::damagedAfter ("the Ogg stream cannot be searched", startSampleInFile, sampleRate));

                position = startSampleInFile;
            }

            const auto channels = juce::jmin (numDestChannels, (int) numChannels);

            while (numSamples > 0)
            {
                float** decoded = nullptr;
                int link = 0;
                const auto got = ov_read_float (&file, &decoded, numSamples, &link);

                if (got == 0)
                    return fail (SourceFailure::endsEarly (position, lengthInSamples, sampleRate, whatStatesTheLength));

                if (got < 0)
                    return fail (SourceFailure::damagedAfter (describeReadError (got), position, sampleRate));

                const auto count = (int) juce::jmin ((long) numSamples, got);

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

            if (total / maxFramesPerByte > fileSize)
                return "its pages state " + juce::String ((juce::int64) total) + " sample frames, more than a file of "
                       + juce::File::descriptionOfSizeInBytes (fileSize) + " can hold";

            sampleRate = (double) first->rate;
            numChannels = (unsigned int) first->channels;
            bitsPerSample = reportedBits;
            usesFloatingPointData = true;
            lengthInSamples = (juce::int64) total;

            // Opening a chain of short streams can leave the decoder at the
            // start of a later one; a read from the start then goes back.
            position = (juce::int64) ov_pcm_tell (&file);
            return {};
        }

        static size_t readCallback (void* destination, size_t size, size_t count, void* source)
        {
            auto& self = *static_cast<OggSourceReader*> (source);
            const auto wanted = juce::jmin (size * count, (size_t) INT_MAX);
            const auto got = self.input->read (destination, (int) wanted);
            return size > 0 ? (size_t) juce::jmax (0, got) / size : 0;
        }

        static int seekCallback (void* source, ogg_int64_t offset, int whence)
        {
            auto& input = *static_cast<OggSourceReader*> (source)->input;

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
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE (OggSourceReader)
    };
}

std::unique_ptr<SourceReader> OggSourceFormat::openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure)
{
    auto reader = std::make_unique<OggSourceReader> (stream.release());
    const auto problem = reader->open();

    if (problem.isNotEmpty())
    {
        failure = problem;
        stream.reset (reader->input);
        reader->input = nullptr;
        return {};
    }

    return reader;
}

juce::AudioFormatReader* OggSourceFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return createReaderThroughSource (stream, deleteStreamIfOpeningFails);
}
