/*
 * Walks a folder depth first: each level's children are fetched without recursion and sorted with
 * comesBefore, and each subfolder is entered before its next sibling, so files arrive in path
 * order. One subfolder array is shared down the recursion, with a name pushed before a folder is
 * entered and popped after. A false from onFile unwinds every level at once.
 */
#include "folder_walk.h"

#include "platform/native_path.h"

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
                    // Links to folders are passed over so that a link to an ancestor cannot loop;
                    // a link to a file is not a directory and is listed like a file.
                    if (child.isSymbolicLink())
                        continue;

                    subfolder.add (NativePath::fromSystem (child.getFileName()));
                    // The result goes up the recursion so that a false deep down stops every
                    // enclosing level; the name is popped before that return, which keeps the
                    // shared array balanced.
                    const auto goOn = walkInto (child, subfolder, formats, onFile);
                    subfolder.remove (subfolder.size() - 1);

                    if (! goOn)
                        return false;

                    continue;
                }

                // Names need not be UTF-8; the engine keeps their bytes.
                const juce::File file (NativePath::fromSystem (child.getFullPathName()));

                // Only accepted types reach onFile, each with a copy of the current parts, for
                // example {"Drums", "Kicks"} for Drums/Kicks/k1.wav.
                if (formats.isAccepted (file.getFullPathName()) && ! onFile ({ file, subfolder }))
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

        // When the dropped folder has no name of its own, its files get no leading part; otherwise
        // that name comes first in every file's subfolder.
        if (folder.getFileName().isNotEmpty())
            subfolder.add (NativePath::fromSystem (folder.getFileName()));

        walkInto (folder, subfolder, formats, onFile);
    }
}
