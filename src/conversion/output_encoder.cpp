/*
 * Keeps the first failure reason for any encoder and, for formats the framework writes, opens the
 * temporary file, wraps it in a reporting stream and builds the format's writer on it. Write and
 * finish then check both the writer's answer and the stream's report, so a write the file system
 * refused shows up even when the writer itself claims success.
 */
#include "output_encoder.h"

bool OutputEncoder::fail (const juce::String& reason)
{
    // Only the first reason is kept, so a later failure that follows from an earlier one does not
    // hide its cause; fail always returns false so callers can return it directly.
    if (failure.isEmpty())
        failure = reason;

    return false;
}

FormatOutputEncoder::FormatOutputEncoder (juce::AudioFormat& format, const juce::File& temporaryFile, double sampleRate,
                                          int numChannels, int bitsPerSample, int qualityOptionIndex)
{
    auto fileStream = std::make_unique<juce::FileOutputStream> (temporaryFile, 0);

    if (fileStream->failedToOpen())
    {
        fail ("cannot write in " + temporaryFile.getParentDirectory().getFullPathName() + ": "
              + fileStream->getStatus().getErrorMessage());
        return;
    }

    auto stream = std::make_unique<ReportingOutputStream> (std::move (fileStream), streamReport);
    writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                          bitsPerSample, {}, qualityOptionIndex));

    if (writer == nullptr)
    {
        fail ("the " + format.getFormatName() + " writer does not accept "
              + juce::String (bitsPerSample) + "-bit audio at " + juce::String (sampleRate) + " Hz");
        return;
    }

    // From here the writer holds the stream, so the unique_ptr lets go of it; on the failure
    // return above it still frees the stream.
    stream.release();
}

FormatOutputEncoder::~FormatOutputEncoder() = default;

bool FormatOutputEncoder::write (const int* const* channels, int numFrames)
{
    if (writer == nullptr)
        return fail ("the output is not open");

    if (! writer->write (const_cast<const int**> (channels), numFrames) || streamReport.error.isNotEmpty())
        return fail ("writing failed" + (streamReport.error.isNotEmpty() ? ": " + streamReport.error : juce::String()));

    return true;
}

bool FormatOutputEncoder::finish()
{
    if (writer == nullptr)
        return fail ("the output is not open");

    // Deleting the writer completes the file's header and closes the stream.
    writer.reset();

    if (streamReport.error.isNotEmpty())
        return fail ("writing failed: " + streamReport.error);

    // A file whose stream took no bytes at all counts as failed, even when nothing reported an
    // error.
    if (streamReport.bytesWritten <= 0)
        return fail ("nothing was written");

    return true;
}
