#pragma once

#include "file_entry.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <optional>
#include <vector>

class Converter;

/** The list of input files of the next conversion.

    Paths are added on the message thread; a reader thread of the model's own
    fills in each entry's properties, one entry per time slice, and the
    converter's thread works through the list during a run. One lock guards
    the list and the read position. It is never held while a file is opened
    or while a change message is sent.
*/
class FilesModel : public juce::ChangeBroadcaster,
                   public juce::TimeSliceClient
{
public:
    FilesModel();
    ~FilesModel() override;

    /** Appends every path whose extension is readable and that is not listed yet,
        then has the reader thread read the new entries. */
    void addFiles (const juce::StringArray& paths);
    void removeFile (int index);
    void clear();

    /** What a finished or cancelled run did to one entry. */
    struct RunOutcome
    {
        int index = -1;
        juce::File source;
        bool converted = false;
        juce::String failure;
    };

    /** Records the failures of a run and, when removeConverted is set, drops
        the entries that were converted, in one step under the lock. */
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
    juce::String getTypeName (int index) const;
    juce::String getDepthText (int index) const;
    juce::String getRateText (int index) const;
    juce::String getFailure (int index) const;

    /** The read position: every entry before it has been read. */
    int getNextToRead() const;

    /** The read position over the number of entries; an empty list counts as read. */
    float getReadFraction() const;

    /** True when the path's extension is one the converter reads, compared exactly. */
    static bool isAcceptedPath (const juce::String& path, const juce::StringArray& extensions);

    /** The text from the file name's last dot on, or an empty text. */
    static juce::String extensionOf (const juce::String& path);

    int useTimeSlice() override;

private:
    template <typename Result, typename Function>
    Result withEntry (int index, Result fallback, Function&& function) const;

    mutable std::mutex lock;
    std::vector<FileEntry> entries;
    int nextToRead = 0;
    bool caughtUp = false;
    juce::TimeSliceThread readerThread { "tlkConvert read files" };
    juce::SharedResourcePointer<Converter> converter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilesModel)
};
