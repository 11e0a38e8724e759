#pragma once

#include "stop_request.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** What the engine accepts in a source file's header. A header outside these
    is refused before any audio is read. */
namespace SourceLimits
{
    constexpr unsigned int maxChannels = 64;
    constexpr double minSampleRate = 1.0;
    constexpr double maxSampleRate = 768000.0;

    /** Why a header's channel count or sample rate is refused, or an empty text. */
    juce::String checkChannelsAndRate (juce::int64 channels, double sampleRate);
}

/** The texts of a source that cannot be read, or that stops reading before
    its end. Times are given in seconds with one decimal. */
namespace SourceFailure
{
    /** "not a readable WAV file: 24336-bit samples" */
    juce::String unreadable (const juce::String& typeName, const juce::String& detail);

    /** "damaged: the file ends after 1.0 s of the 10.0 s its header states" */
    juce::String endsEarly (juce::int64 framesHeld, juce::int64 framesStated, double sampleRate,
                            const juce::String& whatStatesIt = "its header");

    /** "damaged: <what> after 2.5 s" */
    juce::String damagedAfter (const juce::String& what, juce::int64 framesRead, double sampleRate);

    /** A time in seconds as "2.5 s". */
    juce::String seconds (juce::int64 frames, double sampleRate);
}

/** Reads exactly numBytes at a position of a stream; false when the stream
    cannot go there or ends before. */
bool readBytesAt (juce::InputStream& stream, juce::int64 position, void* destination, int numBytes);

/** A reader of a source file that never hands out more than the file holds.

    The framework's readers fill silence for whatever lies past the real end
    of the data or past a decoder error, and still report success. A source
    reader instead fails the read and says why; lengthInSamples is what the
    header states, checked against what the file can hold, and never a guess.
    Reads beyond lengthInSamples give silence, as the framework's readers do,
    since they ask for audio that the file does not claim to have.
*/
class SourceReader : public juce::AudioFormatReader
{
public:
    SourceReader (juce::InputStream* stream, const juce::String& typeName);

    /** Why the last failed read failed; empty while every read succeeded. */
    const juce::String& getFailure() const noexcept { return failure; }

    /** What the file holds, where its name does not tell ("Opus" in an .ogg
        file); empty where it does. */
    const juce::String& getContentName() const noexcept { return contentName; }

protected:
    /** Records the reason (the first one stays) and returns false, for readSamples. */
    bool fail (const juce::String& reason);

    /** Clears the part of a request that lies past lengthInSamples and
        shortens the request to the frames the file claims. */
    void clearBeyondEnd (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                         juce::int64 startSampleInFile, int& numSamples) const;

    juce::String contentName;

private:
    juce::String failure;
};

/** Makes a Reader on the stream, which it takes over, and opens it with the
    arguments its open() takes; on a refusal, nullptr with the reason, and
    the stream goes back to the caller. */
template <typename Reader, typename... OpenArguments>
std::unique_ptr<SourceReader> openSourceReader (std::unique_ptr<juce::InputStream>& stream, juce::String& failure,
                                                const OpenArguments&... arguments)
{
    auto reader = std::make_unique<Reader> (stream.release());
    const auto problem = reader->open (arguments...);

    if (problem.isEmpty())
        return reader;

    failure = problem;
    stream.reset (reader->input);
    reader->input = nullptr;
    return {};
}

/** A format whose reader checks the header before it reads, and says why
    it refuses a file. */
class SourceFormat
{
public:
    virtual ~SourceFormat() = default;

    /** A reader for the stream, or nullptr with the reason. The reader takes
        the stream over; when there is none, the stream stays with the caller.
        Formats that walk the whole file to open it give up when stop is set,
        with nullptr and whatever reason they had so far. */
    virtual std::unique_ptr<SourceReader> openSource (std::unique_ptr<juce::InputStream>& stream,
                                                      juce::String& failure, const StopRequest& stop) = 0;

protected:
    /** The framework's createReaderFor, through openSource. */
    juce::AudioFormatReader* createReaderThroughSource (juce::InputStream* stream, bool deleteStreamIfOpeningFails);
};
