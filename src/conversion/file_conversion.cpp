#include "file_conversion.h"

#include "audio_reading.h"
#include "temporary_files.h"
#include "conversion/encoders/mp3_encoder.h"
#include "platform/files.h"

#include <cstring>

namespace
{
    // A block's worth of 16-bit stereo and no more, for the same reason as
    // the block's own size.
    constexpr int readAheadBytes = SampleBlock::numFrames * SampleBlock::numChannels * (int) sizeof (juce::int16);
    constexpr int outputChannels = 2;
}

FileConversion::FileConversion (const AudioFormats& audioFormats, const juce::File& sourceFile, int sourceType,
                                const OutputChoice& outputChoice, const juce::File& destinationFolder,
                                const juce::File& wanted, OutputNames& outputNames,
                                SampleBlock& sampleBlock, const StopRequest& stopFlag)
    : formats (audioFormats),
      source (sourceFile),
      type (sourceType),
      choice (outputChoice),
      destination (destinationFolder),
      wantedOutput (wanted),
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
    // Whatever gave up after a stop request gave up because of it.
    if (stopRequested.load())
    {
        stopped = true;
        failure.clear();
    }
    else if (failure.isEmpty())
    {
        failure = reason;
    }

    abandon();
    return false;
}

void FileConversion::removeTemporaryOutput()
{
    if (temporaryFile != nullptr)
    {
        temporaryFile->remove();
        temporaryFile.reset();
    }
}

void FileConversion::abandon()
{
    // The encoder goes first: it may hold the temporary file open, or be a
    // child process still writing it.
    encoder.reset();
    reader.reset();
    removeTemporaryOutput();
}

bool FileConversion::openSource()
{
    if (choice.needsMp3Encoder() && ! formats.hasMp3Encoder())
        return fail ("no MP3 encoder was found (install LAME)");

    auto* readerFormat = formats.getReaderFormat (type);

    if (readerFormat == nullptr)
        return fail ("not a readable file type");

    juce::String refusal;
    reader = openAudioReader (*readerFormat, source, refusal, stopRequested, readAheadBytes);

    if (reader == nullptr)
        return fail (refusal);

    samplesDone = 0;
    samplesTotal = reader->lengthInSamples;
    framesInLastBlock = 0;
    framesReadAhead = 0;
    return true;
}

bool FileConversion::openOutput (const juce::File& reservedName)
{
    NamingDecision reserved;
    reserved.output = reservedName;
    return openOutput (reserved);
}

bool FileConversion::openOutput (const NamingDecision& decision)
{
    if (reader == nullptr)
        return fail ("the source is not open");

    naming = decision;
    juce::String folderError;

    if (! createFoldersBelow (destination, naming.output.getParentDirectory(), folderError))
        return fail (folderError);

    juce::String createError;
    temporaryFile = TemporaryFiles::createFor (naming.output, createError);

    if (temporaryFile == nullptr)
        return fail ("cannot write in " + naming.output.getParentDirectory().getFullPathName() + ": " + createError);

    encoderBits = choice.getBitsPerSample ((int) reader->bitsPerSample);
    quantiser = SampleQuantiser (reader->usesFloatingPointData, (int) reader->bitsPerSample, encoderBits,
                                 SampleQuantiser::ditherSeedFor (source.getFileName(), samplesTotal));

    if (choice.needsMp3Encoder())
        encoder = std::make_unique<Mp3Encoder> (formats.getMp3Encoder(), temporaryFile->getFile(), reader->sampleRate,
                                                encoderBits, choice.qualityOptionIndex, stopRequested);
    else
        encoder = std::make_unique<FormatOutputEncoder> (*formats.getWriterFormat (choice), temporaryFile->getFile(), reader->sampleRate,
                                                         outputChannels, encoderBits, choice.qualityOptionIndex);

    if (encoder->getFailure().isNotEmpty())
        return fail (encoder->getFailure());

    markTemporaryFileOnceWritten();
    return true;
}

void FileConversion::markTemporaryFileOnceWritten()
{
    // Not before the encoder has opened the file: an encoder program opens
    // it some time after it starts, and on Windows, opening it to be written
    // anew fails once it is hidden.
    if (! temporaryFileMarked && temporaryFile != nullptr && temporaryFile->getFile().getSize() > 0)
    {
        PlatformFiles::markAsTemporary (temporaryFile->getFile());
        temporaryFileMarked = true;
    }
}

bool FileConversion::copyNextBlock()
{
    if (reader == nullptr || encoder == nullptr)
        return fail ("the conversion is not open");

    const auto numFrames = (int) juce::jmin ((juce::int64) SampleBlock::numFrames, samplesTotal - samplesDone);

    if (numFrames <= 0)
        return true;

    // The quantiser decides about the run of samples a block ends with by
    // the frames after it, so they are read with the block, and start the
    // next one: readers of compressed sources only read straight on.
    const auto numFollowing = (int) juce::jmin ((juce::int64) SampleQuantiser::followingSamplesNeeded,
                                                samplesTotal - samplesDone - numFrames);
    auto* const* channels = block.getChannels();
    std::array<int*, SampleBlock::numChannels> unread;

    for (size_t channel = 0; channel < unread.size(); ++channel)
    {
        std::memmove (channels[channel], channels[channel] + framesInLastBlock, (size_t) framesReadAhead * sizeof (int));
        unread[channel] = channels[channel] + framesReadAhead;
    }

    const auto readFrom = samplesDone + framesReadAhead;

    if (! reader->read (unread.data(), SampleBlock::numChannels, readFrom, numFrames + numFollowing - framesReadAhead, true))
        return fail (reader->getFailure().isNotEmpty() ? reader->getFailure()
                                                       : "reading failed at sample frame " + juce::String (readFrom));

    framesInLastBlock = numFrames;
    framesReadAhead = numFollowing;
    const auto sourceChannels = juce::jlimit (1, SampleBlock::numChannels, (int) reader->numChannels);

    for (int channel = 0; channel < sourceChannels; ++channel)
        quantiser.process (channel, channels[channel], numFrames, numFollowing);

    // A mono source feeds both outputs the same samples, its dither
    // included, so that the output stays mono.
    for (int channel = sourceChannels; channel < SampleBlock::numChannels; ++channel)
        std::memcpy (channels[channel], channels[sourceChannels - 1], (size_t) numFrames * sizeof (int));

    if (! encoder->write (channels, numFrames))
        return fail (encoder->getFailure());

    markTemporaryFileOnceWritten();
    samplesDone += numFrames;
    return true;
}

bool FileConversion::run (const NameReservation& reserve, const Progress& afterEachBlock)
{
    return convert (reserve, afterEachBlock) && moveIntoPlaceDurably();
}

bool FileConversion::convert (const NameReservation& reserve, const Progress& afterEachBlock)
{
    if (! openSource())
        return false;

    NamingDecision decision;

    if (reserve != nullptr)
        decision = reserve (wantedOutput);
    else
        decision.output = names.claim (wantedOutput);

    switch (decision.action)
    {
        case NamingDecision::Action::skip:
            skipped = true;
            outputFile = decision.output;
            abandon();
            return false;

        case NamingDecision::Action::fail:
            return fail (decision.reason);

        case NamingDecision::Action::write:
            break;
    }

    if (! openOutput (decision))
        return false;

    while (! hasCopiedEverything())
    {
        if (stopRequested.load())
            return fail ({});

        if (! copyNextBlock())
            return false;

        if (afterEachBlock != nullptr)
            afterEachBlock (samplesDone, samplesTotal);
    }

    return complete();
}

bool FileConversion::finish()
{
    return complete() && moveIntoPlaceDurably();
}

bool FileConversion::moveIntoPlaceDurably()
{
    if (! moveIntoPlace (PlatformFiles::makeDurable ({ getTemporaryFile() }).files[0]))
        return false;

    juce::String syncError;
    PlatformFiles::makeEntriesDurable (outputFile.getParentDirectory(), syncError);
    return noteNameDurability (syncError);
}

bool FileConversion::complete()
{
    if (encoder == nullptr)
        return fail ("the conversion is not open");

    if (! hasCopiedEverything())
        return fail ("the conversion stopped before the end of the file");

    if (! encoder->finish())
        return fail (encoder->getFailure());

    encoder.reset();
    reader.reset();
    return true;
}

juce::File FileConversion::getTemporaryFile() const
{
    return temporaryFile != nullptr ? temporaryFile->getFile() : juce::File();
}

bool FileConversion::moveIntoPlace (const juce::String& syncError)
{
    if (temporaryFile == nullptr || encoder != nullptr)
        return fail ("the output is not complete");

    // The data reach the disk before the name does: renamed first, the
    // file could be found under its name, empty, after the machine stops,
    // and a resume would take it for done.
    if (syncError.isNotEmpty())
        return fail ("the finished file could not be made durable: " + syncError);

    // What may be replaced is looked at again: a link, or one of the
    // sources, may have taken the name while the output was written.
    if (naming.replaces && naming.replaceCheck != nullptr)
    {
        if (const auto refusal = naming.replaceCheck->whyNotReplace (naming.output); refusal.isNotEmpty())
        {
            naming.replaces = false;
            naming.renameIfTaken = true;
            naming.reason = refusal;
            naming.output = names.claim (wantedOutput);
        }
    }

    temporaryFile->prepareForMove();

    for (;;)
    {
        juce::String moveError;
        const auto moved = naming.replaces ? PlatformFiles::moveReplacing (temporaryFile->getFile(), naming.output, moveError)
                                           : PlatformFiles::moveWithoutReplacing (temporaryFile->getFile(), naming.output, moveError);

        switch (moved)
        {
            case PlatformFiles::MoveResult::moved:
                outputFile = naming.output;
                temporaryFile.reset();
                return true;

            case PlatformFiles::MoveResult::targetExists:
                if (! naming.renameIfTaken)
                    return fail (naming.output.getFullPathName() + " was made by another program while this one was written");

                // Another program took the name since it was reserved.
                naming.output = names.claim (wantedOutput);
                break;

            case PlatformFiles::MoveResult::failed:
                return fail ("the finished file could not be moved into place: " + moveError);
        }
    }
}

bool FileConversion::noteNameDurability (const juce::String& syncError)
{
    if (syncError.isEmpty())
        return true;

    // The file is whole under its name and stays there; only the name may
    // not outlast the machine stopping.
    return fail (outputFile.getFullPathName() + " was written, but its name could not be made durable: " + syncError);
}
