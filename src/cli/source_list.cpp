/*
 * Expands each given path through PathListing, keeps each file found the first time ListedFiles
 * accepts it, and records paths that cannot be listed as skipped with their reason. Sources inside
 * the destination are then left out, with notes saying why.
 */
#include "source_list.h"

SourceList SourceList::fromPaths (const juce::StringArray& paths, const AudioFormats& formats, const juce::File& destination)
{
    SourceList list;
    ListedFiles listed;

    for (const auto& path : paths)
    {
        const juce::File file (path);

        // A file reached again, through another folder or given twice, keeps its first place.
        PathListing::list (file, formats,
                           [&] (const FoundFile& found)
                           {
                               if (listed.add (found.file))
                                   list.sources.push_back (makeRunSource (formats, found.file, found.subfolder));
                               else if (found.subfolder.isEmpty() && found.file == file)
                                   list.skipped.push_back ({ path, "given more than once" });

                               return true;
                           },
                           [&] (const juce::String& reason) { list.skipped.push_back ({ path, reason }); });
    }

    auto sorted = DestinationInSources::leaveOut (std::move (list.sources), destination);
    list.sources = std::move (sorted.kept);
    list.notes = sorted.notes;
    return list;
}
