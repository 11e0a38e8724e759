#include "platform/window.h"

namespace PlatformWindow
{
    juce::BorderSize<int> frameCountedInSizeLimits (juce::ComponentPeer&)
    {
        // The limits apply to the content, whatever frame a window manager adds.
        return {};
    }

    std::unique_ptr<juce::Timer> makeRepainterIfNeeded()
    {
        return {};
    }
}
