/*
 * Sends a folder to FolderWalk, a readable file straight to onFound with an empty subfolder, and
 * anything else to onPassedOver with the accepted extensions joined by spaces. onFound's result is
 * ignored for a single file, since nothing follows it.
 */
#include "path_listing.h"

namespace PathListing
{
    void list (const juce::File& path, const AudioFormats& formats,
               const std::function<bool (const FoundFile&)>& onFound,
               const std::function<void (const juce::String& reason)>& onPassedOver)
    {
        if (path.isDirectory())
        {
            FolderWalk::walk (path, formats, onFound);
            return;
        }

        if (formats.isAccepted (path.getFullPathName()))
        {
            onFound ({ path, {} });
            return;
        }

        onPassedOver ("not a supported audio file extension (" + formats.allExtensions.joinIntoString (" ") + ")");
    }
}
