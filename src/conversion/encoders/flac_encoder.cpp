/*
 * Provides a FLAC writer that feeds libFLAC's stream encoder through callbacks that write to, seek
 * in and tell the position of the JUCE output stream. The constructor configures and initialises
 * the encoder. write shifts the 32-bit samples down to the target depth and passes one buffer per
 * channel. The destructor finishes the stream, which can seek back through the callbacks.
 * createWriterFor checks its arguments and returns nullptr when initialisation failed, leaving the
 * stream with the caller.
 */
#include "flac_encoder.h"

#include <FLAC/stream_encoder.h>

namespace
{
    // The highest preset level libFLAC's set_compression_level accepts.
    constexpr unsigned int maxCompressionLevel = 8;

    class FlacEncoderWriter : public juce::AudioFormatWriter
    {
    public:
        FlacEncoderWriter (juce::OutputStream* stream, double rate, unsigned int channels,
                           unsigned int bits, unsigned int compressionLevel)
            : juce::AudioFormatWriter (stream, "FLAC file", rate, channels, bits),
              encoder (FLAC__stream_encoder_new())
        {
            // When allocation fails, ok stays false, and every write and createWriterFor then
            // fail.
            if (encoder == nullptr)
                return;

            FLAC__stream_encoder_set_channels (encoder, channels);
            FLAC__stream_encoder_set_bits_per_sample (encoder, bits);
            FLAC__stream_encoder_set_sample_rate (encoder, (unsigned int) rate);
            FLAC__stream_encoder_set_compression_level (encoder, compressionLevel);

            // this is the client data that the static callbacks cast back; no metadata callback is
            // given.
            ok = FLAC__stream_encoder_init_stream (encoder, writeCallback, seekCallback, tellCallback,
                                                   nullptr, this) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
        }

        ~FlacEncoderWriter() override
        {
            // Only an initialised encoder is finished; finishing also encodes any samples still
            // held.
            if (ok)
            {
                // Finishing rewrites the stream information block at the start
                // with the final length and checksum.
                FLAC__stream_encoder_finish (encoder);
                output->flush();
            }

            if (encoder != nullptr)
                FLAC__stream_encoder_delete (encoder);
        }

        bool isReady() const noexcept { return ok; }

        /** Lets go of the output stream without deleting it. */
        void releaseStreamUnowned() noexcept { output = nullptr; }

        bool write (const int** samples, int numSamples) override
        {
            if (! ok)
                return false;

            if (numSamples <= 0)
                return true;

            // The incoming ints fill all 32 bits, so shifting right by 32 minus the depth brings
            // them into range while keeping the sign. For example, 16-bit output shifts by 16.
            const auto shift = 32 - (int) bitsPerSample;

            // The buffer grows only for a block larger than any before it; smaller blocks reuse
            // it.
            if (numSamples > scratchFrames)
            {
                scratch.malloc ((size_t) numChannels * (size_t) numSamples);
                channelPointers.malloc (numChannels);
                scratchFrames = numSamples;
            }

            for (unsigned int channel = 0; channel < numChannels; ++channel)
            {
                // Channels lie numSamples apart. For example, with 2 channels of 512 frames,
                // channel 1 starts at element 512.
                auto* destination = scratch.get() + channel * (size_t) numSamples;
                channelPointers[channel] = destination;

                for (int i = 0; i < numSamples; ++i)
                    destination[i] = samples[channel][i] >> shift;
            }

            // libFLAC returns non-zero on success.
            return FLAC__stream_encoder_process (encoder, channelPointers.get(), (unsigned int) numSamples) != 0;
        }

    private:
        static FLAC__StreamEncoderWriteStatus writeCallback (const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                             size_t bytes, uint32_t, uint32_t, void* writer)
        {
            // A failed write is reported as fatal, which stops the encoder.
            return static_cast<FlacEncoderWriter*> (writer)->output->write (buffer, bytes)
                       ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                       : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }

        static FLAC__StreamEncoderSeekStatus seekCallback (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* writer)
        {
            return static_cast<FlacEncoderWriter*> (writer)->output->setPosition ((juce::int64) offset)
                       ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                       : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamEncoderTellStatus tellCallback (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* writer)
        {
            *offset = (FLAC__uint64) static_cast<FlacEncoderWriter*> (writer)->output->getPosition();
            // The position is always taken as known, so tell never reports an error.
            return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
        }

        FLAC__StreamEncoder* encoder = nullptr;
        bool ok = false;
        juce::HeapBlock<FLAC__int32> scratch;
        int scratchFrames = 0;
        juce::HeapBlock<const FLAC__int32*> channelPointers;

        JUCE_DECLARE_NON_COPYABLE (FlacEncoderWriter)
    };
}

juce::AudioFormatWriter* FlacEncoderFormat::createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                             unsigned int numChannels, int bitsPerSample,
                                                             const juce::StringPairArray&,
                                                             int qualityOptionIndex)
{
    // Bad arguments are rejected before any writer is made, so the caller keeps the stream.
    if (stream == nullptr || ! getPossibleBitDepths().contains (bitsPerSample) || numChannels == 0)
        return nullptr;

    // The quality index is clamped to 0 through 8; for example, 12 gives 8 and -1 gives 0.
    auto writer = std::make_unique<FlacEncoderWriter> (stream, sampleRate, numChannels, (unsigned int) bitsPerSample,
                                                       (unsigned int) juce::jlimit (0, (int) maxCompressionLevel, qualityOptionIndex));

    if (! writer->isReady())
    {
        // The caller keeps the stream when no writer can be made.
        writer->releaseStreamUnowned();
        return nullptr;
    }

    // The caller now owns the writer, and the writer owns the stream.
    return writer.release();
}
