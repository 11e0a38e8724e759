#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the application's window needs of the system it runs on, which each
    system provides its own way. Built into the screens' library, not the
    engine's. */
namespace PlatformWindow
{
    /** How much of a window's frame counts in its size limits. The framework
        applies the limits of a window with the system's own title bar to its
        content on some systems, and to the whole window, frame included, on
        others (Windows); limits meant for the content grow by this much.
        Known once the window is on the desktop. */
    juce::BorderSize<int> frameCountedInSizeLimits (juce::ComponentPeer& peer);

    /** Something that keeps the windows repainting where the system never
        tells the framework when to (Wine, whose display timing the framework
        waits on in vain), or nothing where the system does. Repainting goes
        on while it lives. */
    std::unique_ptr<juce::Timer> makeRepainterIfNeeded();
}
