#pragma once

#include "../conversion/conversion_run.h"
#include "file_entry.h"
#include "folder_lister.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <optional>
#include <vector>

class Converter;

/** The list of input files of the next conversion.

    Paths are added on the message thread. Dropped folders are listed on a
    thread of the model's own, and their files fill in as they are found; a
    reader thread fills in each entry's properties in list order. One lock
    guards the list and the read position. It is never held while a file is
    opened or while a change message is sent.
*/
class FilesModel : public juce::ChangeBroadcaster,
                   public juce::TimeSliceClient
{
public:
    FilesModel();
    ~FilesModel() override;

    /** Appends every path whose extension is readable and that is not listed
        yet, and every such file inside a dropped folder, in the order they
        were dropped; then has the reader thread read the new entries. Loose
        files are listed at once unless a folder before them is still being
        listed. */
    void addFiles (const juce::StringArray& paths);

    /** True while dropped folders are still being listed. */
    bool isListing() const;
    void removeFile (int index);
    void clear();

    /** The entries as a run takes them: each file with its type and the
        subfolder its output goes into, in list order. */
    std::vector<RunSource> getRunSources() const;

    /** Records the failures of a run and, when removeConverted is set, drops
        the entries that were converted, in one step under the lock. Files
        that a cancel stopped keep what they had. */
    void applyRunOutcomes (const std::vector<RunOutcome>& outcomes, bool removeConverted);

    int getNumFiles() const;
    bool hasFiles() const;
    juce::File getFile (int index) const;
    juce::String getFileName (int index) const;
    int getType (int index) const;
    int getBitDepth (int index) const;
    double getSampleRate (int index) const;
    juce::int64 getSize (int index) const;
    juce::String getLengthText (int index) const;
    /** The file's type as the table shows it: what the file holds where its
        type does not tell ("Opus" in an .ogg file), else its type ("OGG"). */
    juce::String getTypeName (int index) const;
    juce::String getDepthText (int index) const;
    juce::String getRateText (int index) const;
    juce::String getFailure (int index) const;

    /** The folders between the chosen destination and the entry's output:
        empty for a loose file, the path below the dropped folder's parent
        for a file that came in a folder. */
    juce::StringArray getSubfolder (int index) const;

    /** The read position: every entry before it has been read. */
    int getNextToRead() const;

    /** The read position over the number of entries; an empty list counts as read. */
    float getReadFraction() const;

    /** A playing time as the table shows it: "1m59.9s", "60.0s" or "0.5s". */
    static juce::String formatLength (double seconds);

    int useTimeSlice() override;

private:
    /** Reads the entry at the read position; false when every entry has been read. */
    bool readNextEntry();

    /** Lists a file unless it is listed already; call with the lock held. */
    bool appendLocked (const juce::File& file, const juce::StringArray& subfolder);

    bool appendFound (const FoundFile& found, juce::uint32 tag);
    void listingEnded();
    void wakeReader();

    template <typename Result, typename Function>
    Result withEntry (int index, Result fallback, Function&& function) const;

    mutable std::mutex lock;
    std::vector<FileEntry> entries;
    ListedFiles listedFiles;
    int nextToRead = 0;
    bool caughtUp = false;
    juce::uint32 listGeneration = 0;
    StopRequest closing { false };
    juce::TimeSliceThread readerThread { "tlkConvert read files" };
    juce::SharedResourcePointer<Converter> converter;
    FolderLister lister;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilesModel)
};
