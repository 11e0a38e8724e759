/*
 * Opens a source reader for a file. It first checks that the format is a SourceFormat, then opens
 * the file through PlatformFiles as a regular file. When asked, it wraps the stream in a
 * read-ahead buffer before handing it to the format. If the format fails without giving a reason,
 * a generic one is filled in.
 */
#include "audio_reading.h"

#include "platform/files.h"

std::unique_ptr<SourceReader> openAudioReader (juce::AudioFormat& format,
                                               const juce::File& file,
                                               juce::String& failure,
                                               const StopRequest& stop,
                                               int readAheadBytes)
{
    auto* sourceFormat = dynamic_cast<SourceFormat*> (&format);

    if (sourceFormat == nullptr)
    {
        jassertfalse;
        failure = "the " + format.getFormatName() + " format has no checked reader";
        return {};
    }

    auto input = PlatformFiles::openRegularFile (file, failure);

    if (input == nullptr)
        return {};

    // A readAheadBytes of zero or less leaves the stream unbuffered; the true argument makes the
    // buffer own the released stream.
    if (readAheadBytes > 0)
        input = std::make_unique<juce::BufferedInputStream> (input.release(), readAheadBytes, true);

    auto reader = sourceFormat->openSource (input, failure, stop);

    // A reason the format set itself is kept; only a silent failure gets this generic one.
    if (reader == nullptr && failure.isEmpty())
        failure = "not a readable " + format.getFormatName() + " file";

    return reader;
}
