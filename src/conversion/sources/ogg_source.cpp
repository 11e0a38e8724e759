/*
 * Reads Ogg files. openSource looks at the first stream's first packet and hands Opus and FLAC to
 * their own readers, and Vorbis to OggSourceReader, which decodes with libvorbisfile through
 * callbacks on its own input stream. Opening that reader first walks every page, to refuse files
 * with more than one stream and to learn whether the file is cut short. It then opens the decoder
 * and checks the channels, the rate and the stated length against the file's size. readSamples
 * seeks only when asked for a sample other than the next one, and copies the decoder's per-channel
 * floats straight into the destination.
 */
#include "ogg_source.h"

#include "flac_source.h"
#include "ogg_pages.h"
#include "opus_source.h"

#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace
{
    const juce::String typeName ("Ogg Vorbis");
    // Named in an ends-early failure as what stated the length the stream failed to reach.
    const juce::String whatStatesTheLength ("its last page");

    // Bits per sample the table shows for Vorbis, which has no depth of its own.
    constexpr unsigned int reportedBits = 16;

    // A Vorbis packet gives at most 4096 new frames and takes at least two
    // bytes of the file, one of them for its lacing value.
    constexpr juce::int64 maxFramesPerByte = 2048;

    // Turns libvorbisfile's open error codes into reasons; any other code gets a general one.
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

        // ov_clear is called only when ov_open_callbacks succeeded, which isOpen records.
        ~OggSourceReader() override
        {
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
            const auto pages = OggPages::walk (*input, stop);
            // The walk left the stream at its end; the decoder starts reading from the current
            // position, so it is sent back to the start.
            input->setPosition (0);

            if (pages.stopped)
                return "the walk over its pages was stopped";

            if (pages.streams > 1)
                return SourceFailure::unreadable (typeName, "it holds " + juce::String (pages.streams)
                                                            + " chained or multiplexed streams, and only single streams are read");

            const auto problem = checkHeaders();

            // When the file ends inside a page and the decoder never opened, the failure is
            // reported as the cut rather than the decoder's own reason.
            if (problem.isNotEmpty())
                return SourceFailure::unreadable (typeName, pages.endsInsidePage && ! isOpen ? "the file ends inside its headers"
                                                                                              : problem);

            // Good headers still need the walk to show the stream whole; an empty text here means
            // the reader is ready.
            return OggPages::whyIncomplete (pages, lengthInSamples, sampleRate);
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

            // Destination channels beyond the stream's own are left as they are.
            const auto channels = juce::jmin (numDestChannels, (int) numChannels);

            while (numSamples > 0)
            {
                float** decoded = nullptr;
                int link = 0;
                // Gives up to numSamples frames as one array per channel; those arrays belong to
                // the library and stay valid only until the next call.
                const auto got = ov_read_float (&file, &decoded, numSamples, &link);

                // A result of 0 is the stream's end, reached before the length its last page
                // stated.
                if (got == 0)
                    return fail (SourceFailure::endsEarly (position, lengthInSamples, sampleRate, whatStatesTheLength));

                if (got < 0)
                    return fail (SourceFailure::damagedAfter (describeReadError (got), position, sampleRate));

                const auto count = (int) juce::jmin ((long) numSamples, got);

                // The floats are copied bit for bit into int storage, since the reader reports
                // floating-point data.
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
            // No close callback is given, so ov_clear leaves the input stream to the reader.
            const ov_callbacks callbacks { readCallback, seekCallback, nullptr, tellCallback };
            const auto error = ov_open_callbacks (this, &file, nullptr, 0, callbacks);

            if (error != 0)
                return describeOpenError (error);

            // Set before the later checks, so the destructor clears the decoder even when one of
            // them fails.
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

            // Passing -1 asks for the length of all links together.
            const auto total = ov_pcm_total (&file, -1);

            if (total < 0)
                return "its length cannot be found";

            const auto fileSize = input->getTotalLength();

            // For a 1000-byte file, a total of 3,000,000 gives 3,000,000 / 2048 = 1464, which is
            // more than 1000, so the file is refused; because the division truncates, a total up
            // to 2048 * 1000 + 2047 still passes.
            if (total / maxFramesPerByte > fileSize)
                return "its pages state " + juce::String ((juce::int64) total) + " sample frames, more than a file of "
                       + juce::File::descriptionOfSizeInBytes (fileSize) + " can hold";

            // The reader's fields are set only once every check has passed.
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
            // A request larger than an int can express is cut down to INT_MAX bytes.
            const auto wanted = juce::jmin (size * count, (size_t) INT_MAX);
            const auto got = self.input->read (destination, (int) wanted);

            // The decoder takes a short read with errno set for a read error,
            // and errno may still hold an earlier call's error.
            errno = 0;
            // Returns whole items only; with an item size of 1 this is the byte count, and a
            // failed read of -1 becomes 0.
            return size > 0 ? (size_t) juce::jmax (0, got) / size : 0;
        }

        static int seekCallback (void* source, ogg_int64_t offset, int whence)
        {
            auto& input = *static_cast<OggSourceReader*> (source)->input;

            if (whence == SEEK_CUR)
                offset += input.getPosition();
            else if (whence == SEEK_END)
                offset += input.getTotalLength();

            // libvorbisfile takes 0 as success and -1 as failure; a target before the start is
            // refused without touching the stream.
            return offset >= 0 && input.setPosition ((juce::int64) offset) ? 0 : -1;
        }

        static long tellCallback (void* source)
        {
            return (long) static_cast<OggSourceReader*> (source)->input->getPosition();
        }

        // Zeroed so that the decoder's state is defined before ov_open_callbacks fills it in.
        OggVorbis_File file {};
        bool isOpen = false;
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE (OggSourceReader)
    };
}

std::unique_ptr<SourceReader> OggSourceFormat::openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest& stop)
{
    // What the file holds decides, whatever its name says.
    switch (OggPages::firstStreamCodec (*stream))
    {
        case OggPages::Codec::opus:   return OpusSource::open (stream, failure, stop);
        case OggPages::Codec::flac:   return openOggFlacSource (stream, failure);
        case OggPages::Codec::vorbis: return openSourceReader<OggSourceReader> (stream, failure, stop);
        case OggPages::Codec::none:   break;
    }

    // Reached when the first packet names none of the three codecs, or when the first page cannot
    // be read.
    failure = SourceFailure::unreadable ("Ogg", "it holds no Vorbis, Opus or FLAC stream");
    return {};
}

juce::AudioFormatReader* OggSourceFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return createReaderThroughSource (stream, deleteStreamIfOpeningFails);
}
