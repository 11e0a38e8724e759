#include "folder_walk.h"

namespace FolderWalk
{
    namespace
    {
        bool walkInto (const juce::File& folder, juce::StringArray& subfolder, const AudioFormats& formats,
                       const std::function<bool (const FoundFile&)>& onFile)
        {
            auto children = folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                   false, "*", juce::File::FollowSymlinks::no);
            std::sort (children.begin(), children.end(), comesBefore);

            for (const auto& child : children)
            {
                if (child.isHidden())
                    continue;

                if (child.isDirectory())
                {
                    if (child.isSymbolicLink())
                        continue;

                    subfolder.add (child.getFileName());
                    const auto goOn = walkInto (child, subfolder, formats, onFile);
                    subfolder.remove (subfolder.size() - 1);

                    if (! goOn)
                        return false;

                    continue;
                }

                if (formats.isAccepted (child.getFullPathName()) && ! onFile ({ child, subfolder }))
                    return false;
            }

            return true;
        }
    }

    bool comesBefore (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compareNatural (b.getFileName(), false) < 0;
    }

    void walk (const juce::File& folder, const AudioFormats& formats, const std::function<bool (const FoundFile&)>& onFile)
    {
        juce::StringArray subfolder;

        if (folder.getFileName().isNotEmpty())
            subfolder.add (folder.getFileName());

        walkInto (folder, subfolder, formats, onFile);
    }
}
