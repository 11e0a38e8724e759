#include "files_model.h"

#include "../conversion/converter.h"
#include "platform/files.h"
#include "platform/native_path.h"

namespace
{
    constexpr int stopTimeoutMs = 2000;

    // The reader stays a client of its thread while idle: a client that drops
    // out by returning -1 can be dropped just after addFiles has made it due
    // again, and the new entries would then never be read.
    constexpr int idleCheckIntervalMs = 500;

    constexpr juce::uint32 readingSliceMs = 20;

    // Found files are handed to the reader in batches, so that it starts on
    // a large folder while the rest is still being listed.
    constexpr int foundFilesPerWake = 64;
}

FilesModel::FilesModel()
    : lister (converter->getFormats(),
              [this] (const FoundFile& found, juce::uint32 tag) { return appendFound (found, tag); },
              [this] { listingEnded(); })
{
}

FilesModel::~FilesModel()
{
    // A file being read may take seconds to walk, and removing the reader
    // from its thread waits for the read to end: so the read is stopped
    // first. The lister wakes the reader, so it ends before the reader.
    closing = true;
    lister.stop();
    readerThread.stopThread (stopTimeoutMs);
    readerThread.removeTimeSliceClient (this);
}

bool FilesModel::appendLocked (const juce::File& file, const juce::StringArray& subfolder)
{
    if (! listedFiles.add (file))
        return false;

    entries.emplace_back (file.getFullPathName());
    entries.back().subfolder = subfolder;
    caughtUp = false;
    return true;
}

void FilesModel::addFiles (const juce::StringArray& paths)
{
    const auto& formats = converter->getFormats();
    juce::StringArray toList;
    juce::uint32 tag = 0;

    // Paths arrive as the system's bytes, which need not be UTF-8. The file
    // system is asked before the lock is taken.
    juce::StringArray received;
    std::vector<bool> folders;

    for (const auto& given : paths)
    {
        received.add (NativePath::fromSystem (given));
        folders.push_back (juce::File (received.strings.getLast()).isDirectory());
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        tag = listGeneration;

        for (int i = 0; i < received.size(); ++i)
        {
            const auto& path = received[i];
            const juce::File file (path);
            const auto isFolder = folders[(size_t) i];

            if (! isFolder && ! formats.isAccepted (path))
                continue;

            // Whatever follows a folder waits behind it, so the list keeps the
            // order of the drop.
            if (! isFolder && toList.isEmpty() && ! lister.isBusy())
                appendLocked (file, {});
            else
                toList.add (path);
        }
    }

    if (! toList.isEmpty())
        lister.add (toList, tag);

    wakeReader();
    sendChangeMessage();
}

bool FilesModel::appendFound (const FoundFile& found, juce::uint32 tag)
{
    bool wake = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // A drop listed before the list was cleared adds nothing.
        if (tag != listGeneration)
            return false;

        if (appendLocked (found.file, found.subfolder))
            wake = (entries.size() % foundFilesPerWake) == 1;
    }

    if (wake)
        wakeReader();

    sendChangeMessage();
    return true;
}

void FilesModel::listingEnded()
{
    wakeReader();
    sendChangeMessage();
}

bool FilesModel::isListing() const
{
    return lister.isBusy();
}

void FilesModel::wakeReader()
{
    if (! readerThread.isThreadRunning())
        readerThread.startThread();

    readerThread.addTimeSliceClient (this);
}

void FilesModel::removeFile (int index)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (index < 0 || index >= (int) entries.size())
            return;

        // Every entry before the read position has been read, so the position
        // follows the entries that move up into the removed one's place.
        if (index < nextToRead)
            --nextToRead;

        listedFiles.remove (entries[(size_t) index].file);
        entries.erase (entries.begin() + index);
    }

    sendChangeMessage();
}

void FilesModel::clear()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        entries.clear();
        listedFiles.clear();
        nextToRead = 0;
        ++listGeneration;
        lister.forgetQueued();
    }

    sendChangeMessage();
}

void FilesModel::applyRunOutcomes (const std::vector<RunOutcome>& outcomes, bool removeConverted)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        std::vector<bool> converted (entries.size(), false);

        for (const auto& outcome : outcomes)
        {
            if (outcome.stopped)
                continue;

            const auto isRunEntry = [&outcome] (const FileEntry& entry) { return entry.file == outcome.source; };
            auto position = outcome.index >= 0 && outcome.index < (int) entries.size() && isRunEntry (entries[(size_t) outcome.index])
                                ? entries.begin() + outcome.index
                                : std::find_if (entries.begin(), entries.end(), isRunEntry);

            if (position == entries.end())
                continue;

            // A file skipped because its output exists is done with, as a converted one is.
            position->failure = outcome.failure;
            converted[(size_t) std::distance (entries.begin(), position)] = outcome.converted || outcome.skipped;
        }

        if (removeConverted)
        {
            std::vector<FileEntry> kept;
            int keptBeforeReadPosition = 0;

            for (size_t i = 0; i < entries.size(); ++i)
            {
                if (converted[i])
                {
                    listedFiles.remove (entries[i].file);
                    continue;
                }

                if ((int) i < nextToRead)
                    ++keptBeforeReadPosition;

                kept.push_back (std::move (entries[i]));
            }

            entries = std::move (kept);
            nextToRead = keptBeforeReadPosition;
        }
    }

    sendChangeMessage();
}

std::vector<RunSource> FilesModel::getRunSources() const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<RunSource> sources;
    sources.reserve (entries.size());

    for (const auto& entry : entries)
        sources.push_back (makeRunSource (converter->getFormats(), entry.file, entry.subfolder));

    return sources;
}

template <typename Result, typename Function>
Result FilesModel::withEntry (int index, Result fallback, Function&& function) const
{
    const std::lock_guard<std::mutex> guard (lock);

    if (index < 0 || index >= (int) entries.size())
        return fallback;

    return function (entries[(size_t) index]);
}

int FilesModel::getNumFiles() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) entries.size();
}

bool FilesModel::hasFiles() const
{
    return getNumFiles() > 0;
}

juce::File FilesModel::getFile (int index) const
{
    return withEntry (index, juce::File(), [] (const FileEntry& e) { return e.file; });
}

juce::String FilesModel::getFileName (int index) const
{
    return withEntry (index, juce::String(), [] (const FileEntry& e) { return NativePath::forDisplay (e.file.getFileName()); });
}

int FilesModel::getType (int index) const
{
    return withEntry (index, 0, [] (const FileEntry& e) { return e.type; });
}

int FilesModel::getBitDepth (int index) const
{
    return withEntry (index, 0, [] (const FileEntry& e) { return (int) e.bitDepth; });
}

double FilesModel::getSampleRate (int index) const
{
    return withEntry (index, 0.0, [] (const FileEntry& e) { return e.sampleRate; });
}

juce::int64 FilesModel::getSize (int index) const
{
    // The size is asked of the file system at every call, outside the lock.
    return PlatformFiles::getRegularFileSize (getFile (index));
}

juce::String FilesModel::getLengthText (int index) const
{
    return withEntry (index, juce::String(), [] (const FileEntry& e) { return e.length; });
}

juce::String FilesModel::getTypeName (int index) const
{
    return withEntry (index, juce::String(), [] (const FileEntry& e) -> juce::String
    {
        if (e.contentName.isNotEmpty())
            return e.contentName;

        switch (e.type)
        {
            case FileType::wav:  return "WAV";
            case FileType::aiff: return "AIFF";
            case FileType::flac: return "FLAC";
            case FileType::mp3:  return "MP3";
            case FileType::ogg:  return "OGG";
            default:             return "-";
        }
    });
}

juce::String FilesModel::getDepthText (int index) const
{
    return withEntry (index, juce::String(), [] (const FileEntry& e) { return juce::String (e.bitDepth); });
}

juce::String FilesModel::getRateText (int index) const
{
    return withEntry (index, juce::String(), [] (const FileEntry& e)
    {
        auto text = juce::String (e.sampleRate / 1000.0, 1);

        if (text.endsWith (".0"))
            text = text.dropLastCharacters (2);

        return text + "kHz";
    });
}

juce::StringArray FilesModel::getSubfolder (int index) const
{
    return withEntry (index, juce::StringArray(), [] (const FileEntry& e) { return e.subfolder; });
}

juce::String FilesModel::getFailure (int index) const
{
    return withEntry (index, juce::String(), [] (const FileEntry& e) { return e.failure; });
}

int FilesModel::getNextToRead() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return nextToRead;
}

float FilesModel::getReadFraction() const
{
    const std::lock_guard<std::mutex> guard (lock);

    if (entries.empty())
        return 1.0f;

    return (float) nextToRead / (float) entries.size();
}

juce::String FilesModel::formatLength (double seconds)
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

int FilesModel::useTimeSlice()
{
    // The time-slice thread waits a millisecond between the slices of its
    // only client, which bounded reading to under a thousand files a
    // second; a slice now reads entries for a while.
    const auto sliceEnd = juce::Time::getMillisecondCounter() + readingSliceMs;
    bool readAny = false;

    while (readNextEntry())
    {
        readAny = true;

        if (juce::Time::getMillisecondCounter() >= sliceEnd)
            return 0;
    }

    if (readAny)
        return 0;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (caughtUp)
            return idleCheckIntervalMs;

        caughtUp = true;
    }

    sendChangeMessage();
    return idleCheckIntervalMs;
}

bool FilesModel::readNextEntry()
{
    std::optional<FileEntry> entry;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (nextToRead >= (int) entries.size())
            return false;

        auto& listed = entries[(size_t) nextToRead];
        listed.type = converter->getFormats().getFileType (listed.file.getFullPathName());
        entry = listed;
    }

    // The file is opened without the lock; the results go back only to the
    // entry that still waits at the read position, so an entry removed or
    // cleared meanwhile is not written to.
    const auto properties = converter->readProperties (entry->file, entry->type, closing);

    if (properties.stopped)
        return false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (nextToRead < (int) entries.size() && entries[(size_t) nextToRead].file == entry->file)
        {
            auto& listed = entries[(size_t) nextToRead];
            listed.failure = properties.failure;

            if (properties.isReadable())
            {
                listed.sampleRate = properties.sampleRate;
                listed.bitDepth = properties.bitDepth;
                listed.contentName = properties.contentName;
                listed.length = formatLength (properties.getLengthInSeconds());
            }

            ++nextToRead;
        }
    }

    sendChangeMessage();
    return true;
}
