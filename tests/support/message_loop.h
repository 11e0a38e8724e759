#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace testing_support
{
    /** Runs the message loop until the condition holds or the time-out passes;
        returns whether the condition held. */
    bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 10000);
}
