#include "files_model.h"

#include "../conversion/converter.h"
#include "../conversion/native_path.h"
#include "../conversion/source_file.h"

namespace
{
    constexpr int stopTimeoutMs = 2000;

    // The reader stays a client of its thread while idle: a client that drops
    // out by returning -1 can be dropped just after addFiles has made it due
    // again, and the new entries would then never be read.
    constexpr int idleCheckIntervalMs = 500;
}

FilesModel::FilesModel() = default;

FilesModel::~FilesModel()
{
    converter->detach (*this);
    readerThread.removeTimeSliceClient (this);
    readerThread.stopThread (stopTimeoutMs);
}

juce::String FilesModel::extensionOf (const juce::String& path)
{
    const auto lastDot = path.lastIndexOfChar ('.');
    const auto lastSeparator = path.lastIndexOfChar (juce::File::getSeparatorChar());

    if (lastDot <= lastSeparator)
        return {};

    return path.substring (lastDot);
}

bool FilesModel::isAcceptedPath (const juce::String& path, const juce::StringArray& extensions)
{
    const auto extension = extensionOf (path);
    return extension.isNotEmpty() && extensions.contains (extension, false);
}

void FilesModel::addFiles (const juce::StringArray& paths)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& given : paths)
        {
            const auto path = NativePath::fromSystem (given);

            if (! isAcceptedPath (path, converter->allExtensions))
                continue;

            const auto alreadyListed = std::any_of (entries.begin(), entries.end(), [&path] (const FileEntry& entry)
            {
                return entry.file.getFullPathName() == path;
            });

            if (! alreadyListed)
                entries.emplace_back (path);
        }

        caughtUp = false;
    }

    if (! readerThread.isThreadRunning())
        readerThread.startThread();

    readerThread.addTimeSliceClient (this);
    sendChangeMessage();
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

        entries.erase (entries.begin() + index);
    }

    sendChangeMessage();
}

void FilesModel::clear()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        entries.clear();
        nextToRead = 0;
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
            const auto isRunEntry = [&outcome] (const FileEntry& entry) { return entry.file == outcome.source; };
            auto position = outcome.index >= 0 && outcome.index < (int) entries.size() && isRunEntry (entries[(size_t) outcome.index])
                                ? entries.begin() + outcome.index
                                : std::find_if (entries.begin(), entries.end(), isRunEntry);

            if (position == entries.end())
                continue;

            position->failure = outcome.failure;
            converted[(size_t) std::distance (entries.begin(), position)] = outcome.converted;
        }

        if (removeConverted)
        {
            std::vector<FileEntry> kept;
            int keptBeforeReadPosition = 0;

            for (size_t i = 0; i < entries.size(); ++i)
            {
                if (converted[i])
                    continue;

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
    return getSourceFileSize (getFile (index));
}

juce::String FilesModel::getLengthText (int index) const
{
    return withEntry (index, juce::String(), [] (const FileEntry& e) { return e.length; });
}

juce::String FilesModel::getTypeName (int index) const
{
    return withEntry (index, juce::String(), [] (const FileEntry& e) -> juce::String
    {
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

int FilesModel::useTimeSlice()
{
    std::optional<FileEntry> entry;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (nextToRead < (int) entries.size())
        {
            auto& listed = entries[(size_t) nextToRead];
            listed.type = converter->getFileType (listed.file.getFullPathName());
            entry = listed;
        }
        else if (caughtUp)
        {
            return idleCheckIntervalMs;
        }
        else
        {
            caughtUp = true;
        }
    }

    if (! entry.has_value())
    {
        sendChangeMessage();
        return idleCheckIntervalMs;
    }

    // The file is opened without the lock; the results go back only to the
    // entry that still waits at the read position, so an entry removed or
    // cleared meanwhile is not written to.
    converter->readProperties (*entry);

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (nextToRead < (int) entries.size() && entries[(size_t) nextToRead].file == entry->file)
        {
            auto& listed = entries[(size_t) nextToRead];
            listed.sampleRate = entry->sampleRate;
            listed.bitDepth = entry->bitDepth;
            listed.length = entry->length;
            listed.failure = entry->failure;
            ++nextToRead;
        }
    }

    sendChangeMessage();
    return 0;
}
