/*
 * Decodes Ogg Opus files through libopusfile, reading the framework's InputStream through three
 * static callbacks. open must run first. It walks the Ogg pages to count streams and to spot a
 * file cut inside a page, then rewinds and opens the decoder. It refuses chains whose links cannot
 * all be told apart or that differ in channel count, then sets the reader's rate, channels and
 * length. readSamples then decodes packets as floats, keeping position in step with the decoder so
 * that reading straight through never seeks, and any error or early end is recorded with fail so
 * that every later read returns false.
 */
#include "opus_source.h"

#include "ogg_pages.h"

#include <opus/opusfile.h>

#include <climits>

namespace
{
    const juce::String typeName ("Opus");

    // Every Opus stream is decoded at this rate; the input rate its header gives is never read
    // here.
    constexpr double opusRate = 48000.0;

    /** The decoder's floats are left as they are; the table shows the depth
        Opus is usually taken for. */
    constexpr unsigned int reportedBits = 16;

    /** The most one packet decodes to: 120 ms at 48 kHz. */
    constexpr int decodeBlockFrames = 5760;

    /** An Opus packet gives at most 120 ms and takes at least a byte of
        the file. */
    constexpr juce::int64 maxFramesPerByte = 5760;

    // Maps libopusfile's negative error codes to a phrase for the failure text; a code not listed
    // keeps its number in the text.
    juce::String describeError (int error)
    {
        switch (error)
        {
            case OP_HOLE:          return "the Ogg stream has a gap or a corrupt page";
            case OP_EREAD:         return "it cannot be read";
            case OP_ENOTFORMAT:    return "it holds no Opus stream";
            case OP_EBADHEADER:    return "its Opus headers are bad";
            case OP_EVERSION:      return "its Opus version is not supported";
            case OP_EBADPACKET:    return "an Opus packet is bad";
            case OP_EBADLINK:      return "a link of the Ogg stream is bad";
            case OP_EBADTIMESTAMP: return "its granule positions are impossible";
            case OP_EIMPL:         return "it uses a feature the decoder does not have";
            default:               return "the Opus decoder stopped (error " + juce::String (error) + ")";
        }
    }

    class OpusSourceReader : public SourceReader
    {
    public:
        explicit OpusSourceReader (juce::InputStream* stream) : SourceReader (stream, typeName)
        {
            contentName = typeName;
        }

        ~OpusSourceReader() override
        {
            if (file != nullptr)
                op_free (file);
        }

        juce::String open (const StopRequest& stop)
        {
            // The walk reads through the stream, so the position is set back to 0 and the decoder
            // reads the headers from the start.
            const auto pages = OggPages::walk (*input, stop);
            input->setPosition (0);

            if (pages.stopped)
                return "the walk over its pages was stopped";

            int error = 0;
            const OpusFileCallbacks callbacks { readCallback, seekCallback, tellCallback, nullptr };
            // input is passed as the callbacks' stream pointer, and the close callback is null, so
            // op_free leaves the stream to the reader.
            file = op_open_callbacks (input, &callbacks, nullptr, 0, &error);

            // When the page walk ended inside a page, the headers were cut short, and that is
            // reported in place of the decoder's error code.
            if (file == nullptr)
                return SourceFailure::unreadable (typeName, pages.endsInsidePage ? juce::String ("the file ends inside its headers")
                                                                                 : describeError (error));

            // A link that repeats another's serial number is taken for part
            // of it and never decoded.
            if (op_link_count (file) != pages.streams)
                return SourceFailure::unreadable (typeName, "it holds " + juce::String (pages.streams) + " streams, of which "
                                                                + juce::String (op_link_count (file)) + " can be told apart");

            // Every later link must match the first link's channel count, as the output keeps one
            // channel count for the whole chain.
            const auto channels = op_channel_count (file, 0);

            for (int link = 1; link < op_link_count (file); ++link)
                if (op_channel_count (file, link) != channels)
                    return SourceFailure::unreadable (typeName, "its chained streams differ in channels");

            if (const auto problem = SourceLimits::checkChannelsAndRate (channels, opusRate); problem.isNotEmpty())
                return SourceFailure::unreadable (typeName, problem);

            // Passing -1 asks for the length of the whole chain; a negative result is an error
            // code.
            const auto total = (juce::int64) op_pcm_total (file, -1);

            if (total < 0)
                return SourceFailure::unreadable (typeName, "its length cannot be found");

            // A bound on the stated length: a packet takes at least a byte and gives at most 5760
            // frames, so a 1000-byte file holds at most 5,760,000 frames, and a stated 10,000,000
            // (10,000,000 / 5760 = 1736 > 1000) is refused.
            if (total / maxFramesPerByte > input->getTotalLength())
                return SourceFailure::unreadable (typeName, "its pages state " + juce::String (total) + " sample frames, more than a file of "
                                                                + juce::File::descriptionOfSizeInBytes (input->getTotalLength()) + " can hold");

            sampleRate = opusRate;
            numChannels = (unsigned int) channels;
            bitsPerSample = reportedBits;
            usesFloatingPointData = true;
            lengthInSamples = total;
            // The fields are all set before this check; an empty text means the file can be read,
            // and whyIncomplete compares the page walk with the length found here.
            return OggPages::whyIncomplete (pages, lengthInSamples, sampleRate);
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            clearBeyondEnd (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

            if (numSamples <= 0)
                return true;

            // A reader that has failed once stays failed, so asking again cannot read past the
            // damage.
            if (getFailure().isNotEmpty())
                return false;

            // position follows the decoder, so a seek is made only when the caller jumps and not
            // when a read continues the last one.
            if (startSampleInFile != position)
            {
                if (op_pcm_seek (file, (ogg_int64_t) startSampleInFile) != 0)
                    return fail (SourceFailure::damagedAfter ("the Ogg stream cannot be searched", startSampleInFile, sampleRate));

                position = startSampleInFile;
            }

            const auto channels = (int) numChannels;
            // Room for one full packet of every channel, interleaved.
            decoded.malloc ((size_t) decodeBlockFrames * (size_t) channels);

            while (numSamples > 0)
            {
                const auto wanted = juce::jmin (numSamples, decodeBlockFrames);
                // The buffer size is given in floats and the result counts frames per channel; it
                // can be fewer than wanted, so the loop repeats until numSamples frames are done.
                const auto got = op_read_float (file, decoded.getData(), wanted * channels, nullptr);

                // Zero means the decoder reached its end before the lengthInSamples frames that
                // open promised.
                if (got == 0)
                    return fail (SourceFailure::endsEarly (position, lengthInSamples, sampleRate, "its last page"));

                if (got < 0)
                    return fail (SourceFailure::damagedAfter (describeError (got), position, sampleRate));

                const auto count = juce::jmin (numSamples, got);

                // usesFloatingPointData is set, so the int buffers carry float bit patterns and
                // are written through float pointers; null destination channels are skipped.
                for (int channel = 0; channel < juce::jmin (numDestChannels, channels); ++channel)
                    if (auto* destination = reinterpret_cast<float*> (destChannels[channel]))
                        for (int i = 0; i < count; ++i)
                            destination[startOffsetInDestBuffer + i] = decoded[(size_t) (i * channels + channel)];

                position += count;
                startOffsetInDestBuffer += count;
                numSamples -= count;
            }

            return true;
        }

    private:
        // InputStream gives a negative count when a read fails; this turns it into 0, which the
        // decoder sees as the end of the data.
        static int readCallback (void* stream, unsigned char* destination, int bytes)
        {
            return juce::jmax (0, static_cast<juce::InputStream*> (stream)->read (destination, bytes));
        }

        // Turns a relative offset into an absolute one, refuses a negative target, and returns 0
        // on success and -1 on failure.
        static int seekCallback (void* stream, opus_int64 offset, int whence)
        {
            auto& input = *static_cast<juce::InputStream*> (stream);

            if (whence == SEEK_CUR)
                offset += input.getPosition();
            else if (whence == SEEK_END)
                offset += input.getTotalLength();

            return offset >= 0 && input.setPosition ((juce::int64) offset) ? 0 : -1;
        }

        static opus_int64 tellCallback (void* stream)
        {
            return (opus_int64) static_cast<juce::InputStream*> (stream)->getPosition();
        }

        // Opened in open and freed in the destructor.
        OggOpusFile* file = nullptr;
        juce::HeapBlock<float> decoded;
        // The frame the decoder will return next, compared with each read's start to skip needless
        // seeks.
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE (OpusSourceReader)
    };
}

namespace OpusSource
{
    std::unique_ptr<SourceReader> open (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest& stop)
    {
        return openSourceReader<OpusSourceReader> (stream, failure, stop);
    }
}
