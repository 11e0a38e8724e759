#pragma once

#include "output_choices.h"
#include "stop_request.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** The code of a readable input format; it chooses the reader of a source. */
namespace FileType
{
    enum : int
    {
        unknown = -1,
        wav = 0,
        aiff = 1,
        flac = 2,
        mp3 = 3,
        ogg = 4
    };
}

/** What reading a source's header found: its audio properties, or why it
    cannot be read, or that a stop ended the reading first. */
struct SourceProperties
{
    double sampleRate = 0.0;
    unsigned int bitDepth = 0;
    juce::int64 lengthInSamples = 0;

    /** What the file holds, where its type does not tell: "Opus", "Ogg FLAC". */
    juce::String contentName;

    juce::String failure;
    bool stopped = false;

    bool isReadable() const noexcept { return failure.isEmpty() && ! stopped; }
    double getLengthInSeconds() const noexcept { return sampleRate > 0.0 ? (double) lengthInSamples / sampleRate : 0.0; }
};

/** The audio formats the engine reads and writes: which files it accepts, by
    exact extension, which reader opens each type, which writer format makes
    each output row, and whether the MP3 encoder program is installed.

    Made once and then only read, so every thread may use one instance. */
class AudioFormats
{
public:
    /** With the MP3 encoder program found where the application looks for it. */
    AudioFormats();

    /** With the given MP3 encoder program, which may not exist. */
    explicit AudioFormats (const juce::File& mp3EncoderProgram);

    ~AudioFormats();

    /** The type code for a path, by its exact extension; FileType::unknown if none. */
    int getFileType (const juce::String& path) const;

    /** True when the path's extension is one the engine reads, compared exactly. */
    bool isAccepted (const juce::String& path) const;

    /** The reader format of a type code, or nullptr. */
    juce::AudioFormat* getReaderFormat (int type) const noexcept;

    /** The writer format of a row whose files the engine writes itself; nullptr
        for the MP3 rows, whose files the encoder program writes. */
    juce::AudioFormat* getWriterFormat (const OutputChoice& choice) const noexcept;

    /** The MP3 encoder program, which may not exist. */
    const juce::File& getMp3Encoder() const noexcept { return mp3Encoder; }
    bool hasMp3Encoder() const;

    /** Opens a source's header with the reader of its type. Whatever goes
        wrong, a hostile header included, comes back as the failure. */
    SourceProperties readProperties (const juce::File& file, int type, const StopRequest& stop = neverStopped) const;

    /** The text from the file name's last dot on, or an empty text. */
    static juce::String extensionOf (const juce::String& path);

    juce::StringArray allExtensions;
    juce::StringArray flacExtensions, wavExtensions, aiffExtensions, oggExtensions, mp3Extensions;

private:
    std::unique_ptr<juce::AudioFormat> flacFormat, wavFormat, aiffFormat, oggFormat, mp3Format;
    juce::File mp3Encoder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFormats)
};
