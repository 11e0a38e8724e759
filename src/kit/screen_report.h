#pragma once

#include <juce_core/juce_core.h>

namespace tlk
{
    /** Tells whoever drives the program what the screen now shows, as one
        line "tlk-screen: <state>" on stderr, when the environment variable
        TLK_SCREEN_REPORT is set. Without it nothing is written, and the
        program behaves the same either way.

        The end-to-end tests read these lines, so that they wait for what the
        program did rather than guess it from pixels. */
    void reportScreenState (const juce::String& state);
}
