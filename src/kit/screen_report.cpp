#include "screen_report.h"

#include <cstdio>

namespace tlk
{
    void reportScreenState (const juce::String& state)
    {
        static const bool enabled = juce::SystemStats::getEnvironmentVariable ("TLK_SCREEN_REPORT", {}).isNotEmpty();

        if (! enabled)
            return;

        // One write per line, so lines from other writers cannot split it.
        const auto line = "tlk-screen: " + state + "\n";
        std::fputs (line.toRawUTF8(), stderr);
        std::fflush (stderr);
    }
}
