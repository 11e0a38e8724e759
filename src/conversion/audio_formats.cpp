/*
 * Holds the audio formats the engine uses, built once: each format object is owned by a unique_ptr
 * member, and its extensions are copied into its own list and into allExtensions. getFileType maps
 * a path's extension to a FileType code by searching those lists, and getReaderFormat and
 * getWriterFormat map a code or an output row back to an owned format. readProperties joins them,
 * opening a source's header with its type's reader and turning a missing reader, a stop or any
 * exception into a SourceProperties failure.
 */
#include "audio_formats.h"

#include "conversion/sources/aiff_source.h"
#include "audio_reading.h"
#include "caught_exception.h"
#include "conversion/sources/flac_source.h"
#include "conversion/encoders/mp3_encoder.h"
#include "conversion/sources/mp3_source.h"
#include "conversion/sources/ogg_source.h"
#include "conversion/sources/wav_source.h"

namespace
{
    // The extensions are read after the move, from the format now owned by the member.
    void addFormat (std::unique_ptr<juce::AudioFormat>& member, std::unique_ptr<juce::AudioFormat> format,
                    juce::StringArray& extensions, juce::StringArray& allExtensions)
    {
        member = std::move (format);
        extensions = member->getFileExtensions();
        allExtensions.addArray (extensions);
    }
}

AudioFormats::AudioFormats()
    : AudioFormats (Mp3Encoder::findProgram())
{
}

// Stored as given; hasMp3Encoder checks it anew on each call.
AudioFormats::AudioFormats (const juce::File& mp3EncoderProgram)
    : mp3Encoder (mp3EncoderProgram)
{
    // Each source format reads with a reader that hands out only what the
    // file holds; the first four also write.
    addFormat (flacFormat, std::make_unique<FlacSourceFormat>(), flacExtensions, allExtensions);
    addFormat (wavFormat,  std::make_unique<WavSourceFormat>(),  wavExtensions,  allExtensions);
    addFormat (aiffFormat, std::make_unique<AiffSourceFormat>(), aiffExtensions, allExtensions);
    addFormat (oggFormat,  std::make_unique<OggSourceFormat>(),  oggExtensions,  allExtensions);

    // Ogg files go by other names too, for the codec they hold; the reader
    // goes by what they hold.
    for (const auto* extension : { ".opus", ".oga" })
    {
        // Added after addFormat for Ogg, which assigns oggExtensions and would otherwise overwrite
        // these; in that list they map to FileType::ogg.
        oggExtensions.add (extension);
        allExtensions.add (extension);
    }
    addFormat (mp3Format,  std::make_unique<Mp3SourceFormat>(),  mp3Extensions,  allExtensions);
}

AudioFormats::~AudioFormats() = default;

juce::String AudioFormats::extensionOf (const juce::String& path)
{
    // A dot before the last separator belongs to a folder: "/a.b/c" gives an empty text,
    // "/x/song.flac" gives ".flac", and a path with no dot gives an empty text.
    const auto lastDot = path.lastIndexOfChar ('.');
    const auto lastSeparator = path.lastIndexOfChar (juce::File::getSeparatorChar());

    if (lastDot <= lastSeparator)
        return {};

    return path.substring (lastDot);
}

int AudioFormats::getFileType (const juce::String& path) const
{
    const auto extension = extensionOf (path);

    if (extension.isEmpty())
        return FileType::unknown;

    // Searched in this order, so an extension in more than one list takes the first list's type.
    const std::pair<const juce::StringArray*, int> lists[] = {
        { &wavExtensions,  FileType::wav },
        { &aiffExtensions, FileType::aiff },
        { &flacExtensions, FileType::flac },
        { &mp3Extensions,  FileType::mp3 },
        { &oggExtensions,  FileType::ogg },
    };

    // contains is called with ignoreCase false, so ".WAV" matches only if a list holds ".WAV"
    // itself.
    for (const auto& [extensions, type] : lists)
        if (extensions->contains (extension, false))
            return type;

    return FileType::unknown;
}

bool AudioFormats::isAccepted (const juce::String& path) const
{
    return getFileType (path) != FileType::unknown;
}

juce::AudioFormat* AudioFormats::getReaderFormat (int type) const noexcept
{
    switch (type)
    {
        case FileType::wav:  return wavFormat.get();
        case FileType::aiff: return aiffFormat.get();
        case FileType::flac: return flacFormat.get();
        case FileType::mp3:  return mp3Format.get();
        case FileType::ogg:  return oggFormat.get();
        default:             return nullptr;
    }
}

juce::AudioFormat* AudioFormats::getWriterFormat (const OutputChoice& choice) const noexcept
{
    switch (choice.writer)
    {
        case OutputWriter::wav:  return wavFormat.get();
        case OutputWriter::aiff: return aiffFormat.get();
        case OutputWriter::ogg:  return oggFormat.get();
        case OutputWriter::flac: return flacFormat.get();
        case OutputWriter::mp3:  return nullptr;
    }

    // Reached only for a writer value outside the listed cases.
    return nullptr;
}

bool AudioFormats::hasMp3Encoder() const
{
    return Mp3Encoder::isRunnable (mp3Encoder);
}

SourceProperties AudioFormats::readProperties (const juce::File& file, int type, const StopRequest& stop) const
{
    SourceProperties properties;
    auto* format = getReaderFormat (type);

    if (format == nullptr)
    {
        properties.failure = "not a readable file type";
        return properties;
    }

    // Covers both the open and the reading of the reader's fields, so a header that throws at
    // either step ends as a failure.
    try
    {
        const auto reader = openAudioReader (*format, file, properties.failure, stop);

        if (reader == nullptr)
        {
            // Records whether the stop was requested, so isReadable is false for a stopped open
            // even when failure stays empty.
            properties.stopped = stop.load();
            return properties;
        }

        properties.sampleRate = reader->sampleRate;
        properties.bitDepth = reader->bitsPerSample;
        properties.lengthInSamples = reader->lengthInSamples;
        properties.contentName = reader->getContentName();
    }
    catch (...)
    {
        // Cleared first, so no field read before the exception survives beside the failure.
        properties = {};
        properties.failure = describeCaughtException();
    }

    return properties;
}
