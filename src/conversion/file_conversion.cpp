#include "file_conversion.h"

#include "audio_reading.h"
#include "mp3_encoder.h"
#include "reporting_output_stream.h"

namespace
{
    constexpr int readAheadBytes = 1 << 18;
    constexpr int outputChannels = 2;

    juce::File makeTemporaryFile (const juce::File& folder, const juce::File& output)
    {
        // Hidden, and unique however many conversions of the same name run at once.
        for (;;)
        {
            const auto candidate = folder.getChildFile ("." + output.getFileName() + "."
                                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                                        + ".part");

            if (! candidate.exists())
                return candidate;
        }
    }
}

FileConversion::FileConversion (const juce::File& sourceFile, Formats formatsToUse, const OutputChoice& outputChoice,
                                const juce::File& destination, OutputNames& outputNames, SampleBlock& sampleBlock,
                                const std::atomic<bool>& stopFlag)
    : source (sourceFile),
      formats (formatsToUse),
      choice (outputChoice),
      folder (destination),
      names (outputNames),
      block (sampleBlock),
      stopRequested (stopFlag)
{
}

FileConversion::~FileConversion()
{
    abandon();
}

bool FileConversion::fail (const juce::String& reason)
{
    if (failure.isEmpty())
        failure = reason;

    abandon();
    return false;
}

void FileConversion::removeTemporaryOutput()
{
    if (temporaryFile != juce::File())
    {
        temporaryFile.deleteFile();
        temporaryFile = juce::File();
    }

    if (claimedFile != juce::File())
    {
        names.release (claimedFile);
        claimedFile = juce::File();
    }
}

void FileConversion::abandon()
{
    writer.reset();
    reader.reset();
    removeTemporaryOutput();
}

bool FileConversion::open()
{
    if (auto* encoderFormat = dynamic_cast<Mp3EncoderFormat*> (&formats.writer))
        if (! encoderFormat->hasEncoder())
            return fail ("no MP3 encoder was found (install LAME)");

    reader = openAudioReader (formats.reader, source, failure, readAheadBytes);

    if (reader == nullptr)
        return fail (failure);

    samplesDone = 0;
    samplesTotal = reader->lengthInSamples;

    if (! folder.isDirectory())
        return fail ("the destination folder " + folder.getFullPathName() + " does not exist");

    claimedFile = names.claim (choice.getOutputFile (source, folder));
    temporaryFile = makeTemporaryFile (folder, claimedFile);

    auto fileStream = std::make_unique<juce::FileOutputStream> (temporaryFile, 0);

    if (fileStream->failedToOpen())
    {
        const auto reason = fileStream->getStatus().getErrorMessage();
        temporaryFile = juce::File();
        return fail ("cannot write in " + folder.getFullPathName() + ": " + reason);
    }

    auto stream = std::make_unique<ReportingOutputStream> (std::move (fileStream), streamReport);

    writerBits = choice.getBitsPerSample ((int) reader->bitsPerSample);
    writer.reset (formats.writer.createWriterFor (stream.get(), reader->sampleRate, outputChannels,
                                                  writerBits, {}, choice.qualityOptionIndex));

    if (writer == nullptr)
    {
        // Closed before the temporary file is removed, which some systems refuse for an open file.
        stream.reset();
        return fail ("the " + juce::String (choice.name) + " writer does not accept "
                     + juce::String (writerBits) + "-bit audio at " + juce::String (reader->sampleRate) + " Hz");
    }

    stream.release();
    return true;
}

bool FileConversion::copyNextBlock()
{
    if (reader == nullptr || writer == nullptr)
        return fail ("the conversion is not open");

    const auto numFrames = (int) juce::jmin ((juce::int64) SampleBlock::numFrames, samplesTotal - samplesDone);

    if (numFrames <= 0)
        return true;

    auto* const* channels = block.getChannels();

    if (! reader->read (channels, SampleBlock::numChannels, samplesDone, numFrames, true))
        return fail (reader->getFailure().isNotEmpty() ? reader->getFailure()
                                                       : "reading failed at sample frame " + juce::String (samplesDone));

    for (int channel = 0; channel < SampleBlock::numChannels; ++channel)
        SampleQuantiser::toWriterSamples (channels[channel], numFrames, reader->usesFloatingPointData,
                                          (int) reader->bitsPerSample, writerBits);

    if (! writer->write (const_cast<const int**> (channels), numFrames) || streamReport.error.isNotEmpty())
        return fail ("writing failed" + (streamReport.error.isNotEmpty() ? ": " + streamReport.error : juce::String()));

    samplesDone += numFrames;
    return true;
}

bool FileConversion::runToEnd (const std::function<void (juce::int64)>& afterEachBlock)
{
    if (! open())
        return false;

    while (! hasCopiedEverything())
    {
        if (stopRequested.load())
            return fail ("stopped");

        if (! copyNextBlock())
            return false;

        if (afterEachBlock != nullptr)
            afterEachBlock (samplesDone);
    }

    return finish();
}

bool FileConversion::finish()
{
    if (writer == nullptr)
        return fail ("the conversion is not open");

    if (! hasCopiedEverything())
        return fail ("the conversion stopped before the end of the file");

    if (auto* encoder = dynamic_cast<Mp3EncoderWriter*> (writer.get()))
    {
        juce::String encoderFailure;

        if (! encoder->encode (stopRequested, encoderFailure))
            return fail (encoderFailure);
    }

    writer.reset();
    reader.reset();

    if (streamReport.error.isNotEmpty())
        return fail ("writing failed: " + streamReport.error);

    if (streamReport.bytesWritten <= 0)
        return fail ("nothing was written");

    for (;;)
    {
        juce::String moveError;

        switch (moveWithoutReplacing (temporaryFile, claimedFile, moveError))
        {
            case MoveResult::moved:
                outputFile = claimedFile;
                temporaryFile = juce::File();
                claimedFile = juce::File();
                return true;

            case MoveResult::targetExists:
            {
                // Another program took the name since it was claimed.
                const auto taken = claimedFile;
                claimedFile = names.claim (choice.getOutputFile (source, folder));
                names.release (taken);
                break;
            }

            case MoveResult::failed:
                return fail ("the finished file could not be moved into place: " + moveError);
        }
    }
}
