#include "platform/window.h"

#include <windows.h>

namespace
{
    /** Wine's display reports no vertical blank (its WaitForVBlank is a
        stub), and the framework sends repaints only on one, so without this
        nothing is drawn after a window's first frame. */
    constexpr int repaintsPerSecond = 30;

    bool runsUnderWine()
    {
        const auto ntdll = GetModuleHandleW (L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
    }

    class Repainter : public juce::Timer
    {
    public:
        Repainter()
        {
            startTimerHz (repaintsPerSecond);
        }

        void timerCallback() override
        {
            for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
                juce::ComponentPeer::getPeer (i)->performAnyPendingRepaintsNow();
        }
    };
}

namespace PlatformWindow
{
    juce::BorderSize<int> frameCountedInSizeLimits (juce::ComponentPeer& peer)
    {
        return peer.getFrameSize();
    }

    std::unique_ptr<juce::Timer> makeRepainterIfNeeded()
    {
        if (! runsUnderWine())
            return {};

        return std::make_unique<Repainter>();
    }
}
