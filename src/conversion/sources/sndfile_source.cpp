/*
 * Decodes the compressed WAV codecs that libsndfile handles, reading the framework's InputStream
 * through a table of virtual I/O callbacks. open rewinds the stream, lets libsndfile parse the
 * header itself, and takes the rate, channels and length from it. readSamples then reads
 * interleaved ints in blocks and keeps position in step with the decoder, so reading straight
 * through never seeks. A decoder failure is recorded with fail, and every later read then returns
 * false.
 */
#include "sndfile_source.h"

#include <sndfile.h>

namespace
{
    /** Frames decoded at a time. */
    constexpr int decodeBlockFrames = 4096;

    // The depth reported for every codec; sf_readf_int fills whole ints at full scale whatever
    // this says.
    constexpr int decodedBits = 16;

    class SndfileSourceReader : public SourceReader
    {
    public:
        explicit SndfileSourceReader (juce::InputStream* sourceStream) : SourceReader (sourceStream, "WAV") {}

        ~SndfileSourceReader() override
        {
            if (file != nullptr)
                sf_close (file);
        }

        juce::String open()
        {
            // The caller has already read the header from this stream, so it is rewound before
            // libsndfile parses it again.
            input->setPosition (0);
            SF_INFO info {};
            // input is the user pointer handed back to each callback in io.
            file = sf_open_virtual (&io, SFM_READ, &info, input);

            // With no handle to ask, sf_strerror(nullptr) gives the reason the last open failed.
            if (file == nullptr)
                return SourceFailure::unreadable (getFormatName(), sf_strerror (nullptr));

            sampleRate = (double) info.samplerate;
            numChannels = (unsigned int) juce::jmax (0, info.channels);
            bitsPerSample = decodedBits;
            usesFloatingPointData = false;
            lengthInSamples = (juce::int64) info.frames;

            // The raw count from libsndfile is checked, so a negative count is refused here
            // although numChannels was clamped to 0.
            if (const auto problem = SourceLimits::checkChannelsAndRate (info.channels, sampleRate); problem.isNotEmpty())
                return SourceFailure::unreadable (getFormatName(), problem);

            return {};
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            clearBeyondEnd (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

            if (numSamples <= 0)
                return true;

            // Once a read has failed, every later read fails too.
            if (getFailure().isNotEmpty())
                return false;

            if (startSampleInFile != position)
            {
                // sf_seek returns the frame it reached, so any other value means the seek fell
                // short.
                if (sf_seek (file, (sf_count_t) startSampleInFile, SEEK_SET) != (sf_count_t) startSampleInFile)
                    return fail (SourceFailure::damagedAfter ("the decoder could not find its place", startSampleInFile, sampleRate));

                position = startSampleInFile;
            }

            const auto channels = (int) numChannels;
            decoded.malloc ((size_t) decodeBlockFrames * (size_t) channels);

            for (int done = 0; done < numSamples;)
            {
                // Output channels beyond the file's own are filled with zeros in the copy below,
                // not left as they were.
                const auto wanted = juce::jmin (decodeBlockFrames, numSamples - done);
                // Fewer frames than wanted is fine and the loop goes on; zero or a negative count
                // ends the read as damage at the current position.
                const auto got = (int) sf_readf_int (file, decoded.getData(), (sf_count_t) wanted);

                if (got <= 0)
                    return fail (SourceFailure::damagedAfter ("the decoder stopped (" + juce::String (sf_strerror (file)) + ")",
                                                              position, sampleRate));

                // Left-justified already: libsndfile scales 16-bit audio to the top of an int.
                for (int channel = 0; channel < numDestChannels; ++channel)
                    if (auto* destination = destChannels[channel])
                        for (int i = 0; i < got; ++i)
                            destination[startOffsetInDestBuffer + done + i]
                                = channel < channels ? decoded[(size_t) (i * channels + channel)] : 0;

                done += got;
                position += got;
            }

            return true;
        }

    private:
        static sf_count_t fileLength (void* stream)
        {
            return (sf_count_t) static_cast<juce::InputStream*> (stream)->getTotalLength();
        }

        // Works out the absolute target from whence and returns the position reached, or -1 when
        // the target is negative or cannot be reached.
        static sf_count_t seek (sf_count_t offset, int whence, void* stream)
        {
            auto& input = *static_cast<juce::InputStream*> (stream);
            auto target = (juce::int64) offset;

            if (whence == SEEK_CUR)
                target += input.getPosition();
            else if (whence == SEEK_END)
                target += input.getTotalLength();

            if (target < 0 || ! input.setPosition (target))
                return -1;

            return (sf_count_t) input.getPosition();
        }

        // Loops because one InputStream read takes at most an int of bytes; a read of 0 or less
        // stops it, and the bytes read so far are returned.
        static sf_count_t read (void* destination, sf_count_t count, void* stream)
        {
            auto& input = *static_cast<juce::InputStream*> (stream);
            sf_count_t done = 0;

            // The framework's streams take at most an int at a time.
            while (done < count)
            {
                const auto got = input.read (static_cast<char*> (destination) + done,
                                             (int) juce::jmin (count - done, (sf_count_t) (1 << 30)));

                if (got <= 0)
                    break;

                done += got;
            }

            return done;
        }

        // The file is opened for reading only, so a write reports no bytes written.
        static sf_count_t write (const void*, sf_count_t, void*)
        {
            return 0;
        }

        static sf_count_t tell (void* stream)
        {
            return (sf_count_t) static_cast<juce::InputStream*> (stream)->getPosition();
        }

        // The callbacks follow the order of SF_VIRTUAL_IO's fields: length, seek, read, write and
        // tell.
        SF_VIRTUAL_IO io { fileLength, seek, read, write, tell };
        SNDFILE* file = nullptr;
        juce::HeapBlock<int> decoded;
        // The frame libsndfile returns next, so a read that continues the last one skips sf_seek.
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE (SndfileSourceReader)
    };
}

namespace SndfileSource
{
    bool decodesWavCodec (juce::uint32 formatCode)
    {
        switch (formatCode)
        {
            case 0x0002:    // Microsoft ADPCM
            case 0x0006:    // A-law
            case 0x0007:    // µ-law
            case 0x0011:    // IMA ADPCM
            case 0x0031:    // GSM 6.10
                return true;

            default:
                return false;
        }
    }

    std::unique_ptr<SourceReader> open (std::unique_ptr<juce::InputStream>& stream, juce::String& failure)
    {
        return openSourceReader<SndfileSourceReader> (stream, failure);
    }
}
