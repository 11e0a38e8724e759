#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class Converter;

namespace testing_support
{
    /** Runs the message loop until the condition holds or the time-out passes;
        returns whether the condition held. */
    bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

    /** Cancels the converter's run and runs the message loop until its
        workers have ended, as a screen that waits for the run does; returns
        whether they did in time. */
    bool cancelAndWait (Converter& converter, int timeoutMs = 10000);
}
