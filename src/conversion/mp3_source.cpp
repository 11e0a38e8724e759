/*
 * Opens MP3 files by scanning their frames first, then decoding only those frames with the
 * framework's MP3 decoder. FrameStream joins the scanned frame segments into one contiguous
 * stream. Mp3SourceReader feeds that stream to a decoder it creates, and recreates when needed.
 * Every request is shifted by the leading frames from the LAME tag, and the length is cut to the
 * recorded music. Reads only go forward: a request behind what is decoded restarts the decoder,
 * and one ahead decodes and discards the frames in between.
 */
#include "mp3_source.h"

#include "mp3_frames.h"
#include "mp3_gapless.h"

#include <algorithm>

namespace
{
    const juce::String typeName ("MP3");

    constexpr int skipBlockFrames = 4096;

    /** The frames of a file, one after another, as if nothing lay between them. */
    class FrameStream : public juce::InputStream
    {
    public:
        // starts holds each segment's offset in the joined stream: segments of 417 and 418 bytes
        // give starts 0 and 417 and a total of 835.
        FrameStream (juce::InputStream& sourceStream, const std::vector<Mp3FrameScan::Segment>& frameSegments)
            : source (sourceStream), segments (frameSegments)
        {
            for (const auto& segment : segments)
            {
                starts.push_back (totalLength);
                totalLength += segment.length;
            }
        }

        juce::int64 getTotalLength() override { return totalLength; }
        bool isExhausted() override           { return position >= totalLength; }
        juce::int64 getPosition() override    { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, totalLength, newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            auto* bytes = static_cast<char*> (destination);
            int done = 0;

            while (done < maxBytes && position < totalLength)
            {
                // Finds the last segment starting at or before position. With starts 0 and 417,
                // position 500 gives upper_bound index 2, so index 1 and offset 83, and at most
                // 335 bytes come from this segment.
                const auto index = (size_t) (std::upper_bound (starts.begin(), starts.end(), position) - starts.begin()) - 1;
                const auto offset = position - starts[index];
                const auto count = (int) juce::jmin ((juce::int64) (maxBytes - done), segments[index].length - offset);

                // The source is repositioned for each piece because consecutive segments need not
                // be adjacent in the file. A failed seek or empty read returns the short count.
                if (! source.setPosition (segments[index].start + offset))
                    break;

                const auto got = source.read (bytes + done, count);

                if (got <= 0)
                    break;

                done += got;
                position += got;
            }

            return done;
        }

    private:
        juce::InputStream& source;
        std::vector<Mp3FrameScan::Segment> segments;
        std::vector<juce::int64> starts;
        juce::int64 totalLength = 0;
        juce::int64 position = 0;
    };

    class Mp3SourceReader : public SourceReader
    {
    public:
        // The base gets no input of its own: the file's stream is held in source so that it can be
        // released again.
        Mp3SourceReader (std::unique_ptr<juce::InputStream> sourceStream, Mp3FrameScan frameScan)
            : SourceReader (nullptr, typeName), source (std::move (sourceStream)), scan (std::move (frameScan))
        {
            sampleRate = scan.sampleRate;
            numChannels = scan.channels;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = scan.getSampleFrames();

            if (const auto music = Mp3GaplessInfo::read (scan.firstFrame, scan.audioFrames, scan.samplesPerFrame))
            {
                leadingFrames = music->leadingFrames;
                lengthInSamples = music->musicFrames;
            }
        }

        /** Gives the file's stream back, for a reader that will not be used. */
        std::unique_ptr<juce::InputStream> releaseSource()
        {
            // The decoder owns a FrameStream that refers to *source, so the decoder is destroyed
            // before the stream is handed out.
            decoder.reset();
            return std::move (source);
        }

        /** Starts the decoder; false when it cannot decode the stream's first frame. */
        bool startDecoder()
        {
            // A fresh FrameStream starts at the first frame, so decoded restarts at zero.
            decoded = 0;
            decoder.reset (juce::MP3AudioFormat().createReaderFor (new FrameStream (*source, scan.segments), true));
            return decoder != nullptr && decoder->numChannels == numChannels;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            clearBeyondEnd (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

            if (numSamples <= 0)
                return true;

            if (getFailure().isNotEmpty())
                return false;

            // The decoder is only ever read straight on: its own seeking
            // assumes frames of 1152 sample frames.
            const auto target = startSampleInFile + leadingFrames;

            // With 1,105 leading frames, a first read of 4,096 frames from 0 aims at 1,105: skipTo
            // discards 1,105 frames, and decoded ends at 5,201. A next read from 4,096 aims
            // exactly at 5,201 and skips nothing. A read from 0 again is behind, so the decoder
            // restarts.
            if (target < decoded && ! startDecoder())
                return fail (SourceFailure::damagedAfter ("the MP3 decoder could not start again", startSampleInFile, sampleRate));

            // Failure positions are given in music frames: leading frames are taken off, clamped
            // at zero.
            if (! skipTo (target) || ! decoder->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, decoded, numSamples))
                return fail (SourceFailure::damagedAfter ("the MP3 decoder could not decode every frame",
                                                          juce::jmax ((juce::int64) 0, decoded - leadingFrames), sampleRate));

            decoded += numSamples;
            return true;
        }

    private:
        bool skipTo (juce::int64 target)
        {
            if (target <= decoded)
                return true;

            juce::HeapBlock<int> scratch ((size_t) skipBlockFrames * 2);
            int* channels[] = { scratch.get(), scratch.get() + skipBlockFrames };

            while (decoded < target)
            {
                // Skipping 10,000 frames goes in blocks of 4,096, 4,096 and 1,808.
                const auto count = (int) juce::jmin ((juce::int64) skipBlockFrames, target - decoded);

                if (! decoder->readSamples (channels, 2, 0, decoded, count))
                    return false;

                decoded += count;
            }

            return true;
        }

        std::unique_ptr<juce::InputStream> source;
        Mp3FrameScan scan;
        std::unique_ptr<juce::AudioFormatReader> decoder;
        juce::int64 leadingFrames = 0;
        // Sample frames the current decoder has produced, counted from the stream's first frame,
        // leading frames included.
        juce::int64 decoded = 0;

        JUCE_DECLARE_NON_COPYABLE (Mp3SourceReader)
    };
}

std::unique_ptr<SourceReader> Mp3SourceFormat::openSource (std::unique_ptr<juce::InputStream>& stream, juce::String& failure, const StopRequest& stop)
{
    // The scan runs before the stream is moved, so on these failures the caller still holds it.
    auto scan = Mp3FrameScan::scan (*stream, stop);

    if (scan.failure.isEmpty() && scan.audioFrames == 0)
        scan.failure = SourceFailure::unreadable (typeName, "it holds no audio frames");

    if (scan.failure.isNotEmpty())
    {
        failure = scan.failure;
        return {};
    }

    auto reader = std::make_unique<Mp3SourceReader> (std::move (stream), std::move (scan));

    if (! reader->startDecoder())
    {
        failure = SourceFailure::unreadable (typeName, "the MP3 decoder cannot decode its first frame");
        // The reader took the stream; it is handed back through the reference so the caller keeps
        // it after a failed start.
        stream = reader->releaseSource();
        return {};
    }

    return reader;
}

juce::AudioFormatReader* Mp3SourceFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    return createReaderThroughSource (stream, deleteStreamIfOpeningFails);
}
