/*
 * Reads MPEG audio through libmpg123 as 32-bit floats behind the SourceReader interface. open sets
 * up a decoder whose reads and seeks run through static callbacks on the reader's own input
 * stream. learnStream then fixes the rate, the channel count and the length: it walks the frame
 * headers, checks Layer III checksums, scans for the exact length and seeks back to sample 0.
 * readSamples copies from a block of interleaved floats in decoded, tracked by pending,
 * pendingStart and pendingChannels, and decodeMore refills that block. Once getFailure is
 * non-empty, every read returns false, and a stop makes the read callback fail so long walks end
 * quickly.
 */
#include "mp3_source.h"

#include <mpg123.h>

#include <mutex>

namespace
{
    const juce::String typeName ("MP3");

    /** The samples the decoder hands over at a time, per channel. */
    constexpr int decodeBlockFrames = 4096;

    // Runs mpg123_init once per process, even when several readers open on different threads, and
    // always before mpg123_new is called.
    void prepareLibrary()
    {
        static std::once_flag once;
        std::call_once (once, [] { mpg123_init(); });
    }

    // Closes whatever the handle has open before freeing it, so a Handle can own a decoder whether
    // or not mpg123_open_handle ever succeeded.
    struct HandleDeleter
    {
        void operator() (mpg123_handle* handle) const noexcept
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    };

    using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

    /** The checksum a Layer III frame carries over the last two bytes of its
        header and its side information: CRC-16 with the polynomial 0x8005,
        starting from all ones. */
    juce::uint16 frameChecksum (unsigned long header, const unsigned char* sideInformation, size_t numBytes)
    {
        // Each byte is fed most significant bit first; a set carry (the crc's top bit xor the data
        // bit) folds the polynomial in after the shift.
        juce::uint16 crc = 0xffff;

        const auto add = [&crc] (unsigned char byte)
        {
            for (int bit = 7; bit >= 0; --bit)
            {
                const auto carry = ((crc >> 15) ^ (byte >> bit)) & 1;
                crc = (juce::uint16) (crc << 1);

                if (carry != 0)
                    crc ^= 0x8005;
            }
        };

        // Only the header's last two bytes are covered; for a header of 0x12345678, 0x56 is added
        // and then 0x78, the casts dropping the higher bytes.
        add ((unsigned char) (header >> 8));
        add ((unsigned char) header);

        for (size_t i = 0; i < numBytes; ++i)
            add (sideInformation[i]);

        return crc;
    }

    /** False for a Layer III frame whose checksum does not match what it
        covers. The library decodes such a frame without a word; the file is
        damaged there, and a conversion would hide it. Layers I and II are
        not checked. */
    bool checksumHolds (mpg123_handle* decoder, const mpg123_frameinfo2& frame)
    {
        // Frames without a checksum, and frames of other layers, pass unchecked.
        if (frame.layer != 3 || (frame.flags & MPG123_CRC) == 0)
            return true;

        unsigned long header = 0;
        unsigned char* body = nullptr;
        size_t bodyBytes = 0;

        // When the library cannot hand over the frame's bytes, nothing can be checked, so the
        // frame passes.
        if (mpg123_framedata (decoder, &header, &body, &bodyBytes) != MPG123_OK)
            return true;

        const auto mono = frame.mode == MPG123_M_MONO;
        // The side information is 17 bytes for MPEG-1 mono and 32 for its other modes; for MPEG-2
        // and 2.5 it is 9 for mono and 17 otherwise.
        const size_t sideInformationBytes = frame.version == MPG123_1_0 ? (mono ? 17 : 32) : (mono ? 9 : 17);

        // A body too short to hold the two checksum bytes and the side information counts as
        // damaged.
        if (bodyBytes < 2 + sideInformationBytes)
            return false;

        // The stated checksum is the body's first two bytes, big-endian, and the side information
        // follows right after them.
        const auto stated = (juce::uint16) ((body[0] << 8) | body[1]);
        return frameChecksum (header, body + 2, sideInformationBytes) == stated;
    }

    class Mp3SourceReader : public SourceReader
    {
    public:
        explicit Mp3SourceReader (juce::InputStream* sourceStream) : SourceReader (sourceStream, typeName) {}

        // Keeps the stop request before anything is read, because the read callback consults it;
        // returns an empty text when the stream can be decoded.
        juce::String open (const StopRequest& stop)
        {
            stopRequested = &stop;
            prepareLibrary();

            int error = MPG123_OK;
            decoder.reset (mpg123_new (nullptr, &error));

            if (decoder == nullptr)
                return SourceFailure::unreadable (typeName, "the MP3 decoder cannot start: " + juce::String (mpg123_plain_strerror (error)));

            // Quiet: the library's reasons are asked for and passed on, never printed.
            mpg123_param (decoder.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
            // All reads and seeks go through the static callbacks, which get the reader as their
            // handle from mpg123_open_handle; no cleanup callback is given, so the input stream
            // stays with the reader.
            mpg123_replace_reader_handle (decoder.get(), readFromStream, seekInStream, nullptr);

            const auto problem = learnStream();

            // A stop makes the read callback return -1, which the library reports as a read error;
            // such an error is reported as the stop it came from.
            if (problem.isNotEmpty() && stop.load())
                return "the walk over its frames was stopped";

            return problem;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            clearBeyondEnd (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

            if (numSamples <= 0)
                return true;

            if (getFailure().isNotEmpty())
                return false;

            // Seeks only when the request does not start where the last read ended, so sequential
            // reads keep decoding from the buffered block.
            if (startSampleInFile != position && ! seekTo (startSampleInFile))
                return false;

            for (int done = 0; done < numSamples;)
            {
                // Refills only when the current block is used up; a false from decodeMore has
                // already recorded why.
                if (pending == 0 && ! decodeMore())
                    return false;

                const auto count = juce::jmin (pending, numSamples - done);
                // decoded is interleaved, so the first unused frame starts pendingStart *
                // pendingChannels floats in; stereo with pendingStart 100 starts at float 200.
                const auto* from = decoded.getData() + (size_t) (pendingStart * pendingChannels);

                for (int channel = 0; channel < numDestChannels; ++channel)
                {
                    auto* destination = destChannels[channel];

                    if (destination == nullptr)
                        continue;

                    // The destination is int storage holding floats, because the reader reports
                    // floating-point data.
                    auto* samples = reinterpret_cast<float*> (destination + startOffsetInDestBuffer + done);
                    // A destination channel past the block's channels takes the block's last
                    // channel, so channel 1 of a mono block reads channel 0.
                    const auto decodedChannel = juce::jmin (channel, pendingChannels - 1);

                    // A mono stretch of a stereo stream feeds both channels.
                    for (int i = 0; i < count; ++i)
                        samples[i] = from[i * pendingChannels + decodedChannel];
                }

                pendingStart += count;
                pending -= count;
                done += count;
                position += count;
            }

            return true;
        }

    private:
        /** Finds the rate, the channels and the exact length, and leaves the
            decoder at the start of the music. */
        juce::String learnStream()
        {
            const auto* rates = static_cast<const long*> (nullptr);
            size_t numRates = 0;
            mpg123_rates (&rates, &numRates);
            // Clears every format and allows each supported rate, mono or stereo, only as 32-bit
            // float, so the decoder never hands over integers.
            mpg123_format_none (decoder.get());

            for (size_t i = 0; i < numRates; ++i)
                mpg123_format (decoder.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

            // Passes the reader as the handle the callbacks receive.
            if (mpg123_open_handle (decoder.get(), this) != MPG123_OK)
                return SourceFailure::unreadable (typeName, describeError());

            long rate = 0;
            int channels = 0, encoding = 0;

            // Finding the format makes the library read up to the first frame; failing here means
            // no frame was found at all.
            if (mpg123_getformat (decoder.get(), &rate, &channels, &encoding) != MPG123_OK)
                return SourceFailure::unreadable (typeName, "no MPEG audio frames were found");

            sampleRate = (double) rate;
            bitsPerSample = 32;
            usesFloatingPointData = true;

            if (const auto problem = SourceLimits::checkChannelsAndRate (channels, sampleRate); problem.isNotEmpty())
                return SourceFailure::unreadable (typeName, problem);

            // A length the stream states itself, in its Info tag, is only
            // told apart from the library's guess from the file's size when
            // the size is unknown.
            mpg123_set_filesize (decoder.get(), -1);
            const auto statedLength = (juce::int64) mpg123_length (decoder.get());
            // The real size is restored so that the later seeks and the scan use it.
            mpg123_set_filesize (decoder.get(), (off_t) input->getTotalLength());
            decoderChannels = channels;

            // Starts from whether the first frame is stereo; the walk moves the decoder through
            // the whole file.
            if (const auto problem = walkFrames (rate, channels == 2); problem.isNotEmpty())
                return problem;

            // Scans the whole stream so that mpg123_length gives the exact sample count rather
            // than an estimate.
            if (mpg123_scan (decoder.get()) != MPG123_OK)
                return SourceFailure::unreadable (typeName, describeError());

            const auto heldLength = (juce::int64) mpg123_length (decoder.get());

            if (heldLength <= 0)
                return SourceFailure::unreadable (typeName, "it holds no audio frames");

            // A stated length longer than what the frames hold means frames are missing, so
            // opening fails.
            if (statedLength > heldLength)
                return SourceFailure::endsEarly (heldLength, statedLength, sampleRate);

            // The stated length wins whenever there is one, even when the frames hold more; with
            // none (-1), the scanned length is used.
            lengthInSamples = statedLength >= 0 ? statedLength : heldLength;
            // The walk and the scan left the decoder past the end, so it is sent back to sample 0.
            return seekTo (0) ? juce::String() : getFailure();
        }

        /** Walks every frame's header: the rate must stay as it starts, and
            the stream is read as stereo when any frame is. */
        juce::String walkFrames (long rate, bool anyStereo)
        {
            // Counts the samples passed so far, to say where a fault was found.
            juce::int64 samples = 0;

            for (;;)
            {
                // Parses the next frame without decoding it; any other result, such as the end, an
                // error or a read stopped by the callback, ends the walk.
                const auto result = mpg123_framebyframe_next (decoder.get());

                if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                    break;

                mpg123_frameinfo2 frame {};
                mpg123_info2 (decoder.get(), &frame);

                if (frame.rate != rate)
                    return SourceFailure::unreadable (typeName, "its sample rate changes from " + juce::String (rate) + " to "
                                                                    + juce::String (frame.rate) + " Hz after "
                                                                    + SourceFailure::seconds (samples, (double) rate));

                if (! checksumHolds (decoder.get(), frame))
                    return SourceFailure::damagedAfter ("an MPEG frame fails its checksum", samples, (double) rate);

                anyStereo = anyStereo || frame.mode != MPG123_M_MONO;
                // Adds this frame's samples per frame to the running count.
                samples += mpg123_spf (decoder.get());
            }

            // A stop ends the loop in the same way as the stream's end, so only this check tells
            // them apart.
            if (stopRequested->load())
                return "stopped";

            numChannels = anyStereo ? 2 : 1;
            return {};
        }

        bool seekTo (juce::int64 sample)
        {
            // mpg123_seek returns the sample it reached; anything other than the one asked for is
            // a failure.
            const auto reached = mpg123_seek (decoder.get(), (off_t) sample, SEEK_SET);

            if (reached != (off_t) sample)
                return fail (SourceFailure::damagedAfter ("the MP3 decoder could not find its place (" + describeError() + ")",
                                                          sample, sampleRate));

            position = sample;
            // Whatever was buffered belongs to the old place, so it is dropped.
            pending = 0;
            return true;
        }

        /** Decodes the next samples; false, with the reason, when the stream
            holds no more before its length. */
        bool decodeMore()
        {
            for (;;)
            {
                // Room for 4096 stereo frames, which is 8192 floats; a mono block uses only half
                // of it.
                const auto capacity = (size_t) decodeBlockFrames * 2;

                // Allocated on the first call and kept for every later one.
                if (decoded.getData() == nullptr)
                    decoded.malloc (capacity);

                size_t bytes = 0;
                const auto result = mpg123_read (decoder.get(), reinterpret_cast<unsigned char*> (decoded.getData()),
                                                 capacity * sizeof (float), &bytes);

                // What comes with the news of a new format is still in the old one.
                pendingStart = 0;
                pendingChannels = decoderChannels;
                // Whole frames from the bytes read; 32768 bytes of stereo floats give 32768 / 4 /
                // 2 = 4096 frames.
                pending = (int) (bytes / sizeof (float) / (size_t) pendingChannels);

                // The rate may not change partway through; a new channel count is used for the
                // next block.
                if (result == MPG123_NEW_FORMAT)
                {
                    long rate = 0;
                    int channels = 0, encoding = 0;
                    mpg123_getformat (decoder.get(), &rate, &channels, &encoding);

                    if ((double) rate != sampleRate)
                        return fail (SourceFailure::damagedAfter ("the sample rate changes", position, sampleRate));

                    decoderChannels = channels;
                }
                else if (result != MPG123_OK && result != MPG123_DONE)
                {
                    return fail (stopRequested->load() ? juce::String ("stopped")
                                                       : SourceFailure::damagedAfter ("the MP3 decoder stopped (" + describeError() + ")",
                                                                                      position, sampleRate));
                }

                // A read can bring a format change and no samples at all; the loop then reads
                // again.
                if (pending > 0)
                    return true;

                // The stream ended before lengthInSamples and nothing is left, so the read fails
                // as too short.
                if (result == MPG123_DONE)
                    return fail (SourceFailure::endsEarly (position, lengthInSamples, sampleRate, "its frames"));
            }
        }

        juce::String describeError() const
        {
            return juce::String (mpg123_strerror (decoder.get()));
        }

        static mpg123_ssize_t readFromStream (void* handle, void* buffer, size_t bytes)
        {
            auto& reader = *static_cast<Mp3SourceReader*> (handle);

            // A stop ends the walk over a long file within one read.
            if (reader.stopRequested->load())
                return -1;

            // Each read is capped at 1 MiB so that the byte count always fits the int the stream
            // takes.
            return (mpg123_ssize_t) reader.input->read (buffer, (int) juce::jmin (bytes, (size_t) 1 << 20));
        }

        // Turns whence into an absolute position, refuses one before the start or past a known
        // end, and returns where the stream now is, or -1.
        static off_t seekInStream (void* handle, off_t offset, int whence)
        {
            auto& stream = *static_cast<Mp3SourceReader*> (handle)->input;
            auto target = (juce::int64) offset;

            if (whence == SEEK_CUR)
                target += stream.getPosition();
            else if (whence == SEEK_END)
                target += stream.getTotalLength();

            if (target < 0 || (stream.getTotalLength() >= 0 && target > stream.getTotalLength()) || ! stream.setPosition (target))
                return -1;

            return (off_t) stream.getPosition();
        }

        Handle decoder;
        // Points at neverStopped until open stores the caller's stop request.
        const StopRequest* stopRequested = &neverStopped;
        juce::HeapBlock<float> decoded;

        /** The channels the decoder gives now, and those of what it gave last. */
        int decoderChannels = 1;
        int pendingChannels = 1;
        // The first frame of decoded not yet copied out.
        int pendingStart = 0;
        // The frames of decoded still to be copied out.
        int pending = 0;
        // The sample the next sequential read starts at; a request for any other sample causes a
        // seek.
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE (Mp3SourceReader)
    };
}

Mp3SourceFormat::Mp3SourceFormat() : juce::AudioFormat ("MP3 file", ".mp3")
{
}

std::unique_ptr<SourceReader> Mp3SourceFormat::openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure,
                                                           const StopRequest& stop)
{
    return openSourceReader<Mp3SourceReader> (stream, failure, stop);
}

juce::AudioFormatReader* Mp3SourceFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return createReaderThroughSource (stream, deleteStreamIfOpeningFails);
}
