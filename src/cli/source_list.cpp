#include "source_list.h"

#include <unordered_set>

SourceList SourceList::fromPaths (const juce::StringArray& paths, const AudioFormats& formats)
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
            list.skipped.push_back ({ path, "not a supported audio file extension ("
                                            + formats.allExtensions.joinIntoString (" ") + ")" });
        }
        else if (! add (file, {}))
        {
            list.skipped.push_back ({ path, "given more than once" });
        }
    }

    return list;
}
