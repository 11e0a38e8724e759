#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace testing_support
{
    /** Answers the folder chooser that the program shows while this lives:
        with the folder given, or by cancelling when it is empty. On Linux
        it stands in for the desktop's chooser program (zenity, first on
        PATH); on Windows it answers the system's own dialog, from a thread
        of its own, as a person would. */
    class FolderChooserStandIn
    {
    public:
        FolderChooserStandIn (const juce::File& scratchFolder, const juce::File& answer);
        ~FolderChooserStandIn();

        /** True when a chooser for folders, with that title, was shown. */
        bool askedForAFolderTitled (const juce::String& title) const;

    private:
        struct Native;
        std::unique_ptr<Native> native;

        JUCE_DECLARE_NON_COPYABLE (FolderChooserStandIn)
    };
}
