/*
 * Runs the message loop in 5 ms slices until a condition holds or a deadline passes, and builds
 * the converter's cancel-and-wait on it.
 */
#include "message_loop.h"

#include "conversion/converter.h"

namespace testing_support
{
    bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // The condition is checked before any slice runs, so one that already holds returns true
        // even with a zero time-out.
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    bool cancelAndWait (Converter& converter, int timeoutMs)
    {
        converter.cancel();
        return runMessageLoopUntil ([&converter] { return ! converter.isConverting(); }, timeoutMs);
    }
}
