/*
 * Starts the program with stdout and stderr captured, returning -1 when it cannot start; otherwise
 * finishRun waits and collects the output.
 */
#include "support/audio_fixtures.h"

namespace testing_support
{
    int run (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
    {
        juce::ChildProcess process;

        if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;

        return finishRun (process, output, timeoutMs);
    }
}
