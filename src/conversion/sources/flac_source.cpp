/*
 * Reads FLAC and Ogg FLAC through libFLAC's stream decoder, fed from the input stream by static
 * callbacks that find the reader through the client pointer. open checks the stream marker and the
 * STREAMINFO block before any audio is decoded; readSamples then copies out of one decoded frame
 * at a time, held in a planar buffer that writeCallback fills. A pass from the start straight to
 * the stated end lets libFLAC compare the audio with the header's MD5 checksum, while a jump
 * elsewhere seeks and drops that check. The callbacks record decoder errors, and decodeNextFrame
 * turns them into a reason saying whether the file was cut off or damaged.
 */
#include "flac_source.h"

#include <FLAC/stream_decoder.h>

#include <climits>
#include <cstring>
#include <vector>

namespace
{
    const juce::String typeName ("FLAC");
    const juce::String oggTypeName ("Ogg FLAC");

    constexpr unsigned int minBits = 4;
    constexpr unsigned int maxBits = 32;
    constexpr unsigned int minBlockSize = 16;

    // The smallest frame libFLAC can decode: a frame header, one constant
    // subframe per channel and the frame's checksum take at least this many
    // bytes, and a frame holds at most the stream's largest block.
    constexpr juce::int64 smallestFrameBytes = 10;

    constexpr int id3HeaderBytes = 10;

    // How far past an error the decoder may look for the next frame, to tell
    // a file cut off there from one damaged there. Frames are far smaller.
    constexpr juce::int64 searchAfterErrorBytes = 1 << 20;

    juce::String describe (FLAC__StreamDecoderErrorStatus status)
    {
        // Not a switch: libFLAC versions differ in their list of errors.
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)          return "the FLAC decoder lost sync";
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER)         return "a FLAC frame has a bad header";
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH) return "a FLAC frame fails its checksum";
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM) return "the FLAC stream cannot be parsed";
        // Any status not matched above is reported as a bad metadata block.
        return "a FLAC metadata block is bad";
    }

    /** Where the stream begins: after an ID3v2 tag, if there is one. */
    juce::int64 findStreamMarker (juce::InputStream& stream)
    {
        juce::uint8 bytes[id3HeaderBytes] {};
        juce::int64 start = 0;

        if (readBytesAt (stream, 0, bytes, id3HeaderBytes) && std::memcmp (bytes, "ID3", 3) == 0)
        {
            // ID3v2 sizes use 7 bits per byte: size bytes 00 00 02 01 give 2 × 128 + 1 = 257, so
            // the marker is looked for at 10 + 257 = 267.
            const auto size = ((juce::int64) (bytes[6] & 0x7f) << 21) | ((bytes[7] & 0x7f) << 14)
                            | ((bytes[8] & 0x7f) << 7) | (bytes[9] & 0x7f);
            // Bit 0x10 of the flags byte marks a footer, which adds another 10 bytes.
            start = id3HeaderBytes + size + ((bytes[5] & 0x10) != 0 ? id3HeaderBytes : 0);
        }

        if (readBytesAt (stream, start, bytes, 4) && std::memcmp (bytes, "fLaC", 4) == 0)
            return start;

        return -1;
    }

    class FlacSourceReader : public SourceReader
    {
    public:
        explicit FlacSourceReader (juce::InputStream* stream) : FlacSourceReader (stream, false) {}

        ~FlacSourceReader() override
        {
            // The decoder is made in start, so it is still null when open was refused before start
            // ran.
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        /** Reads the header; an empty text when the stream can be decoded,
            otherwise why it cannot. */
        juce::String open()
        {
            const auto problem = checkHeader();

            if (problem.isNotEmpty())
                return SourceFailure::unreadable (getFormatName(), problem);

            lengthInSamples = (juce::int64) info.total_samples;

            // A header without a length is what an encoder writes when it
            // cannot go back; an empty stream has none either, and no frame.
            if (lengthInSamples == 0 && decodeNextFrame())
                return SourceFailure::unreadable (getFormatName(), "its header does not state its length");

            // Returns any reason the probe recorded through fail, such as a damaged first frame;
            // empty otherwise.
            return getFailure();
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Runs before the failure check, so a request wholly past the end still gives silence
            // and success after an earlier failure.
            clearBeyondEnd (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

            if (numSamples <= 0)
                return true;

            if (getFailure().isNotEmpty())
                return false;

            // A jump, or any read after finished, goes through moveTo; a read that goes on where
            // the last one ended keeps decoding.
            if ((startSampleInFile != position || finished) && ! moveTo (startSampleInFile))
                return false;

            const auto channels = juce::jmin (numDestChannels, (int) numChannels);

            while (numSamples > 0)
            {
                if (frameOffset >= frameLength && ! decodeNextFrame())
                    return false;

                const auto count = juce::jmin (numSamples, frameLength - frameOffset);

                for (int channel = 0; channel < channels; ++channel)
                    if (auto* destination = destChannels[channel])
                        std::memcpy (destination + startOffsetInDestBuffer,
                                     frame.data() + (size_t) channel * (size_t) frameCapacity + (size_t) frameOffset,
                                     (size_t) count * sizeof (int));

                frameOffset += count;
                position += count;
                startOffsetInDestBuffer += count;
                numSamples -= count;
            }

            // Only a pass from sample 0 to the stated length with no seek has fed every sample to
            // the decoder in order, which the checksum needs.
            if (position == lengthInSamples && decodedFromStart)
            {
                // Finishing compares the whole audio with the header's checksum.
                finished = true;

                if (! FLAC__stream_decoder_finish (decoder))
                    return fail ("damaged: its audio does not match the checksum in its header");
            }

            return true;
        }

    protected:
        FlacSourceReader (juce::InputStream* stream, bool inOgg)
            : SourceReader (stream, inOgg ? oggTypeName : typeName), isOgg (inOgg)
        {
        }

    private:
        juce::String checkHeader()
        {
            // An Ogg stream begins with Ogg pages, not the marker, so only native FLAC is checked
            // for it.
            if (! isOgg && findStreamMarker (*input) < 0)
                return "it has no FLAC stream marker";

            // A failed creation or init, a decoder error or a stream without STREAMINFO all land
            // here; the error callback's text comes first, then whether the input ran out.
            if (! start())
                return decoderError.isNotEmpty() ? decoderError
                                                 : juce::String (input->isExhausted() ? "the file ends inside its header"
                                                                                      : "its header cannot be read");

            const auto problem = SourceLimits::checkChannelsAndRate (info.channels, info.sample_rate);

            if (problem.isNotEmpty())
                return problem;

            if (info.bits_per_sample < minBits || info.bits_per_sample > maxBits)
                return juce::String (info.bits_per_sample) + "-bit samples";

            if (info.max_blocksize < minBlockSize || info.min_blocksize > info.max_blocksize)
                return "blocks of " + juce::String (info.min_blocksize) + " to " + juce::String (info.max_blocksize) + " frames";

            sampleRate = info.sample_rate;
            numChannels = info.channels;
            bitsPerSample = info.bits_per_sample;
            usesFloatingPointData = false;

            const auto fileSize = input->getTotalLength();
            // Each frame takes at least smallestFrameBytes and holds at most max_blocksize frames:
            // a 1000-byte file with blocks up to 4096 holds at most (100 + 1) × 4096 = 413696
            // sample frames, and a header stating more is refused.
            const auto largestPossible = (fileSize / smallestFrameBytes + 1) * (juce::int64) info.max_blocksize;

            if (info.total_samples > (FLAC__uint64) largestPossible)
                return "its header states " + juce::String ((juce::int64) juce::jmin (info.total_samples, (FLAC__uint64) LLONG_MAX))
                       + " sample frames, more than a file of " + juce::File::descriptionOfSizeInBytes (fileSize) + " can hold";

            return {};
        }

        bool start()
        {
            if (decoder == nullptr)
                decoder = FLAC__stream_decoder_new();

            if (decoder == nullptr)
                return false;

            // Finishing puts a decoder in use back to the uninitialized state that libFLAC needs
            // before MD5 checking is set and init is called again.
            FLAC__stream_decoder_finish (decoder);
            FLAC__stream_decoder_set_md5_checking (decoder, true);
            // The read callback reads from the input's current position, so it is rewound for
            // decoding to begin at byte 0.
            input->setPosition (0);

            const auto init = isOgg ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;

            if (init (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                      eofCallback, writeCallback, metadataCallback, errorCallback, this)
                    != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return false;

            position = 0;
            nextFrameStart = 0;
            frameLength = frameOffset = 0;
            decodedFromStart = true;
            finished = false;

            // Metadata is decoded now so that metadataCallback has filled info before checkHeader
            // uses it.
            return FLAC__stream_decoder_process_until_end_of_metadata (decoder) && decoderError.isEmpty() && hasInfo;
        }

        bool moveTo (juce::int64 target)
        {
            // After finishing, the decoder must be started again before it can seek or decode.
            if (finished && ! start())
                return fail (SourceFailure::damagedAfter ("the FLAC stream could not be read again", target, sampleRate));

            // A restart that lands on the target (sample 0) keeps decodedFromStart true, so the
            // checksum still counts.
            if (target == position)
                return true;

            decodedFromStart = false;
            frameLength = frameOffset = 0;
            position = target;
            // position is set first because writeCallback, while seeking, takes the frame it is
            // handed to begin at position; libFLAC hands over the frame holding the target trimmed
            // to start there.
            seeking = true;
            const auto found = FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) target);
            seeking = false;

            if (decoderError.isNotEmpty())
                return fail (SourceFailure::damagedAfter (decoderError, target, sampleRate));

            if (! found)
                return fail (SourceFailure::damagedAfter ("the FLAC decoder could not find the next frame", target, sampleRate));

            return true;
        }

        bool decodeNextFrame()
        {
            // Cleared so that only a frame written during this call can end the loop.
            frameLength = frameOffset = 0;

            for (;;)
            {
                const auto carriedOn = FLAC__stream_decoder_process_single (decoder);
                const auto state = FLAC__stream_decoder_get_state (decoder);

                if (frameLength > 0 && decoderError.isEmpty())
                    return true;

                // Only the empty-stream probe in open gets here: a clean end with no stated length
                // returns false without recording a failure.
                if (lengthInSamples == 0 && decoderError.isEmpty() && state == FLAC__STREAM_DECODER_END_OF_STREAM)
                    return false;

                const auto atEnd = state == FLAC__STREAM_DECODER_END_OF_STREAM;

                // After an error the decoder looks for the next frame: if there
                // is none, the file was cut off there; if there is, it was damaged.
                const auto searchedTooFar = decoderError.isNotEmpty()
                                         && input->getPosition() - errorPosition > searchAfterErrorBytes;

                // process_single can return without a frame, after metadata or while resyncing
                // after an error, so decoding goes on while the state is one of the working ones
                // ordered before FLAC__STREAM_DECODER_OGG_ERROR, the end is not reached and the
                // search has not run past searchAfterErrorBytes.
                if (carriedOn && ! atEnd && state < FLAC__STREAM_DECODER_OGG_ERROR && frameLength == 0 && ! searchedTooFar)
                    continue;

                // Reaching the end with no further frame means the file was cut off: position
                // 44100 at 44100 Hz with 441000 stated gives "ends after 1.0 s of the 10.0 s". A
                // frame found after an error goes to the next line instead, as damage.
                if (atEnd && frameLength == 0)
                    return fail (SourceFailure::endsEarly (position, lengthInSamples, sampleRate));

                return fail (SourceFailure::damagedAfter (decoderError.isNotEmpty() ? decoderError
                                                                                   : juce::String ("the FLAC decoder stopped"),
                                                          position, sampleRate));
            }
        }

        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
        {
            auto& self = *static_cast<FlacSourceReader*> (client);
            // InputStream::read takes an int, so a request is capped at INT_MAX bytes; reading
            // nothing reports the end of the stream with 0 bytes.
            const auto got = self.input->read (buffer, (int) juce::jmin (*bytes, (size_t) INT_MAX));
            *bytes = (size_t) juce::jmax (0, got);
            return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
        {
            return static_cast<FlacSourceReader*> (client)->input->setPosition ((juce::int64) offset)
                       ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                       : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
        {
            *offset = (FLAC__uint64) static_cast<FlacSourceReader*> (client)->input->getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
        {
            *length = (FLAC__uint64) static_cast<FlacSourceReader*> (client)->input->getTotalLength();
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* client)
        {
            return static_cast<FlacSourceReader*> (client)->input->isExhausted();
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* decoded,
                                                             const FLAC__int32* const buffer[], void* client)
        {
            auto& self = *static_cast<FlacSourceReader*> (client);
            const auto& header = decoded->header;

            // Keeps only the first reason and aborts, which stops the decoding call in progress.
            const auto refuse = [&self] (const char* why)
            {
                if (self.decoderError.isEmpty())
                    self.decoderError = why;

                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            };

            // The buffer layout, the shift and numChannels all come from STREAMINFO, so a frame
            // that differs from it is refused.
            if (header.channels != self.info.channels || header.bits_per_sample != self.info.bits_per_sample)
                return refuse ("a FLAC frame does not match the stream's channels or sample size");

            // Frames numbered by sample must start where the previous one ended; frames numbered
            // by frame index are not checked, and the check is off during a seek, which lands
            // mid-stream.
            if (! self.seeking && header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                && (juce::int64) header.number.sample_number != self.nextFrameStart)
                return refuse ("a FLAC frame is missing");

            const auto blockSize = (int) header.blocksize;
            // Samples are left-justified into 32-bit ints as the framework's integer readers give
            // them: at 16 bits the shift is 16 and a sample of 1 becomes 65536. Shifting as
            // unsigned keeps negative samples defined.
            const auto shift = 32 - (int) header.bits_per_sample;

            // The buffer only grows; every channel's row is rewritten below, so a new row stride
            // loses nothing in use.
            if (blockSize > self.frameCapacity)
            {
                self.frameCapacity = blockSize;
                self.frame.resize ((size_t) blockSize * header.channels);
            }

            for (unsigned int channel = 0; channel < header.channels; ++channel)
            {
                auto* destination = self.frame.data() + (size_t) channel * (size_t) self.frameCapacity;

                for (int i = 0; i < blockSize; ++i)
                    destination[i] = (int) ((juce::uint32) buffer[channel][i] << shift);
            }

            self.frameLength = blockSize;
            self.frameOffset = 0;
            // While seeking, the frame begins at position, not at its header's sample number, so
            // the next start is counted from position.
            self.nextFrameStart = (self.seeking ? self.position : (juce::int64) header.number.sample_number) + blockSize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
        {
            auto& self = *static_cast<FlacSourceReader*> (client);

            if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
            {
                self.info = metadata->data.stream_info;
                self.hasInfo = true;
            }
        }

        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
        {
            auto& self = *static_cast<FlacSourceReader*> (client);

            // Only the first error and the input position at that moment are kept; decodeNextFrame
            // measures the search from there.
            if (self.decoderError.isEmpty())
            {
                self.decoderError = describe (status);
                self.errorPosition = self.input->getPosition();
            }
        }

        const bool isOgg = false;
        FLAC__StreamDecoder* decoder = nullptr;
        FLAC__StreamMetadata_StreamInfo info {};
        bool hasInfo = false;
        juce::String decoderError;
        juce::int64 errorPosition = 0;

        // The current frame's samples, channel by channel, frameCapacity ints apart.
        std::vector<int> frame;
        int frameCapacity = 0;
        int frameLength = 0;
        int frameOffset = 0;
        juce::int64 nextFrameStart = 0;
        // The next sample frame readSamples hands out, counted from the start of the audio.
        juce::int64 position = 0;
        bool seeking = false;
        // True while decoding has run on from sample 0 without a seek; only then is the checksum
        // compared.
        bool decodedFromStart = true;
        // Set once the decoder has been finished at the end; reading again needs a restart.
        bool finished = false;

        JUCE_DECLARE_NON_COPYABLE (FlacSourceReader)
    };

    class OggFlacSourceReader : public FlacSourceReader
    {
    public:
        explicit OggFlacSourceReader (juce::InputStream* stream) : FlacSourceReader (stream, true)
        {
            // An .ogg name does not say the content is FLAC, so the reader names it.
            contentName = oggTypeName;
        }
    };
}

std::unique_ptr<SourceReader> openOggFlacSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure)
{
    return openSourceReader<OggFlacSourceReader> (stream, failure);
}

std::unique_ptr<SourceReader> FlacSourceFormat::openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest&)
{
    // Opening reads the header and at most one probe frame; the stop request is not consulted.
    return openSourceReader<FlacSourceReader> (stream, failure);
}

juce::AudioFormatReader* FlacSourceFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return createReaderThroughSource (stream, deleteStreamIfOpeningFails);
}
