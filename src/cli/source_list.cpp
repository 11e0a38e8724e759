#include "source_list.h"

#include <unordered_set>

SourceList SourceList::collect (const juce::StringArray& paths, const AudioFormats& formats,
                                const std::function<void (const juce::String&, const juce::String&)>& onSkipped)
{
    SourceList list;
    std::unordered_set<juce::String> listed;

    const auto add = [&] (const juce::File& file, const juce::StringArray& subfolder)
    {
        if (! listed.insert (file.getFullPathName()).second)
            return false;

        list.sources.push_back ({ file, formats.getFileType (file.getFullPathName()), subfolder });
        return true;
    };

    for (const auto& path : paths)
    {
        const juce::File file (path);

        if (file.isDirectory())
        {
            // A file reached again through another folder keeps its first place.
            FolderWalk::walk (file, formats, [&add] (const FoundFile& found)
            {
                add (found.file, found.subfolder);
                return true;
            });
        }
        else if (! formats.isAccepted (path))
        {
            onSkipped (path, "skipped: not a supported audio file extension ("
                             + formats.allExtensions.joinIntoString (" ") + ")");
            ++list.skipped;
        }
        else if (! add (file, {}))
        {
            onSkipped (path, "skipped: given more than once");
            ++list.skipped;
        }
    }

    return list;
}
