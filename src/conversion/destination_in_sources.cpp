/*
 * Splits sources into kept and left out. It walks each file's parent folders up to the depth its
 * subfolder list allows and compares each folder's identity with the destination's. Identities are
 * cached by path, so a folder shared by many files is identified once. When the destination cannot
 * be identified, every source is kept.
 */
#include "destination_in_sources.h"

#include "platform/files.h"

#include <unordered_map>

namespace DestinationInSources
{
    Sorted leaveOut (std::vector<RunSource> sources, const juce::File& destination, const StopRequest& stop)
    {
        Sorted sorted;
        const auto destinationIdentity = PlatformFiles::identify (destination);

        if (! destinationIdentity.isKnown())
        {
            sorted.kept = std::move (sources);
            return sorted;
        }

        std::unordered_map<juce::String, bool> isDestination;

        const auto leadsToDestination = [&] (const juce::File& folder)
        {
            const auto path = folder.getFullPathName();
            const auto known = isDestination.find (path);

            if (known != isDestination.end())
                return known->second;

            const auto answer = PlatformFiles::identify (folder).isSameAs (destinationIdentity);
            isDestination.emplace (path, answer);
            return answer;
        };

        for (auto& source : sources)
        {
            // The folders below the dropped one on the way to the file; its
            // first subfolder part names the dropped folder itself.
            const auto depth = source.subfolder.size() - 1;
            auto folder = source.file.getParentDirectory();
            auto inside = false;

            // For example, subfolder {in, a, b} gives depth 2: the folders b and then a are
            // checked, never in itself. A stop ends the walk with the source kept.
            for (int level = 0; level < depth && ! stop.load(); ++level, folder = folder.getParentDirectory())
            {
                if (leadsToDestination (folder))
                {
                    auto dropped = folder;

                    // Climbs the remaining levels to the dropped folder. For example, a match at
                    // level 0 with depth 2 climbs twice, from b to in.
                    for (int up = level; up < depth; ++up)
                        dropped = dropped.getParentDirectory();

                    // Files of the same dropped folder give the same text, so it is noted once.
                    sorted.notes.addIfNotAlreadyThere (destination.getFileName() + " is inside " + dropped.getFileName()
                                                       + ": its files are not converted again");
                    inside = true;
                    break;
                }
            }

            (inside ? sorted.leftOut : sorted.kept).push_back (std::move (source));
        }

        return sorted;
    }
}
