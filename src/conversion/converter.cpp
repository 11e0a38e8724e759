#include "converter.h"

#include "aiff_source.h"
#include "audio_reading.h"
#include "flac_source.h"
#include "mp3_source.h"
#include "ogg_source.h"
#include "wav_source.h"

namespace
{
    constexpr int slicesAfterOpeningMs = 150;
    constexpr int slicesAfterBlockMs = 5;
    constexpr int cancelStopTimeoutMs = 2500;
    constexpr int destructionStopTimeoutMs = 5000;

    void addFormat (std::unique_ptr<juce::AudioFormat>& member, std::unique_ptr<juce::AudioFormat> format,
                    juce::StringArray& extensions, juce::StringArray& allExtensions)
    {
        member = std::move (format);
        extensions = member->getFileExtensions();
        allExtensions.addArray (extensions);
    }
}

Converter::Converter()
{
    addFormat (flacFormat, std::make_unique<FlacSourceFormat>(), flacExtensions, allExtensions);
    addFormat (wavFormat,  std::make_unique<WavSourceFormat>(),  wavExtensions,  allExtensions);
    addFormat (aiffFormat, std::make_unique<AiffSourceFormat>(), aiffExtensions, allExtensions);
    addFormat (oggFormat,  std::make_unique<OggSourceFormat>(),  oggExtensions,  allExtensions);
    addFormat (mp3Format,  std::make_unique<Mp3SourceFormat>(),  mp3Extensions,  allExtensions);

    lameFormat = std::make_unique<Mp3EncoderFormat> (Mp3EncoderFormat::findEncoder());
}

Converter::~Converter()
{
    stopRequested = true;
    thread.removeAllClients();

    if (thread.isThreadRunning())
        thread.stopThread (destructionStopTimeoutMs);

    // A run cut short by quitting leaves no partial file behind.
    conversion.reset();
}

int Converter::getFileType (const juce::String& path) const
{
    const auto extension = FilesModel::extensionOf (path);

    if (extension.isEmpty())
        return FileType::unknown;

    const std::pair<const juce::StringArray*, int> lists[] = {
        { &wavExtensions,  FileType::wav },
        { &aiffExtensions, FileType::aiff },
        { &flacExtensions, FileType::flac },
        { &mp3Extensions,  FileType::mp3 },
        { &oggExtensions,  FileType::ogg },
    };

    for (const auto& [extensions, type] : lists)
        if (extensions->contains (extension, false))
            return type;

    return FileType::unknown;
}

juce::AudioFormat* Converter::getReaderFormat (int type) const noexcept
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

juce::AudioFormat& Converter::getWriterFormat (const OutputChoice& choice) const noexcept
{
    switch (choice.writer)
    {
        case OutputWriter::wav:  return *wavFormat;
        case OutputWriter::aiff: return *aiffFormat;
        case OutputWriter::mp3:  return *lameFormat;
        case OutputWriter::ogg:  return *oggFormat;
        case OutputWriter::flac: return *flacFormat;
    }

    return *wavFormat;
}

bool Converter::hasMp3Encoder() const
{
    return lameFormat->hasEncoder();
}

juce::String Converter::formatLength (double seconds)
{
    juce::String text;

    if (seconds > 60.0)
    {
        const auto minutes = (int) (seconds / 60.0);
        text << minutes << "m";
        seconds -= minutes * 60.0;
    }

    return text + juce::String (seconds, 1) + "s";
}

void Converter::readProperties (FileEntry& entry) const
{
    auto* format = getReaderFormat (entry.type);

    if (format == nullptr)
    {
        entry.failure = "not a readable file type";
        return;
    }

    juce::String failure;
    const auto reader = openAudioReader (*format, entry.file, failure);

    if (reader == nullptr)
    {
        entry.failure = failure;
        return;
    }

    entry.sampleRate = reader->sampleRate;
    entry.bitDepth = reader->bitsPerSample;
    entry.length = formatLength ((double) reader->lengthInSamples / reader->sampleRate);
    entry.failure.clear();
}

void Converter::start (FilesModel& model, const juce::File& folder, int index)
{
    // The run under way owns the conversion state; a second start would pull
    // it from under the converter's thread.
    if (converting.load())
        return;

    filesModel = &model;
    outputFolder = folder;
    formatIndex = index;
    outputNames = std::make_unique<OutputNames>();

    {
        const std::lock_guard<std::mutex> guard (outcomesLock);
        outcomes.clear();
    }

    samplesDone = 0;
    samplesTotal = 0;
    stopRequested = false;
    converting = true;
    currentFile = -1;

    if (! thread.isThreadRunning())
        thread.startThread();

    thread.addTimeSliceClient (this);
}

void Converter::cancel()
{
    stopRequested = true;
    thread.removeAllClients();
    thread.stopThread (cancelStopTimeoutMs);

    conversion.reset();

    if (filesModel != nullptr)
        filesModel->applyRunOutcomes (getRunOutcomes(), false);

    samplesDone = 0;
    samplesTotal = 0;
    currentFile = -1;
    converting = false;
}

void Converter::detach (FilesModel& model)
{
    if (filesModel != &model)
        return;

    cancel();
    filesModel = nullptr;
}

float Converter::getFileProgress() const noexcept
{
    return (float) samplesDone.load (std::memory_order_relaxed)
         / (float) samplesTotal.load (std::memory_order_relaxed);
}

int Converter::getNumFiles() const
{
    return filesModel != nullptr ? filesModel->getNumFiles() : 0;
}

std::vector<FilesModel::RunOutcome> Converter::getRunOutcomes() const
{
    const std::lock_guard<std::mutex> guard (outcomesLock);
    return outcomes;
}

void Converter::recordOutcome (const juce::File& source, int index, bool converted, const juce::String& failure)
{
    const std::lock_guard<std::mutex> guard (outcomesLock);
    outcomes.push_back ({ index, source, converted, failure });
}

void Converter::finishCurrentEntry()
{
    if (conversion == nullptr)
        return;

    const auto converted = conversion->finish();
    recordOutcome (conversion->getSource(), currentFile.load(), converted, conversion->getFailure());
    conversion.reset();
}

int Converter::useTimeSlice()
{
    if (conversion != nullptr && ! conversion->hasCopiedEverything())
    {
        if (! conversion->copyNextBlock())
        {
            recordOutcome (conversion->getSource(), currentFile.load(), false, conversion->getFailure());
            conversion.reset();
            return 0;
        }

        samplesDone.store (conversion->getSamplesDone(), std::memory_order_relaxed);
        return slicesAfterBlockMs;
    }

    finishCurrentEntry();

    const auto index = ++currentFile;

    if (index >= filesModel->getNumFiles())
    {
        --currentFile;
        filesModel->applyRunOutcomes (getRunOutcomes(), true);
        converting = false;
        return -1;
    }

    const auto source = filesModel->getFile (index);
    const auto* choice = OutputChoices::find (formatIndex);
    auto* readerFormat = getReaderFormat (getFileType (source.getFullPathName()));

    samplesDone = 0;
    samplesTotal = 0;

    if (choice == nullptr || readerFormat == nullptr)
    {
        recordOutcome (source, index, false, choice == nullptr ? "no such output format" : "not a readable file type");
        return 0;
    }

    conversion = std::make_unique<FileConversion> (source, FileConversion::Formats { *readerFormat, getWriterFormat (*choice) },
                                                   *choice, outputFolder, *outputNames, buffer, stopRequested);

    if (! conversion->open())
    {
        recordOutcome (source, index, false, conversion->getFailure());
        conversion.reset();
        return 0;
    }

    samplesTotal.store (conversion->getSamplesTotal(), std::memory_order_relaxed);
    return slicesAfterOpeningMs;
}
