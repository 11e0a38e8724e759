#include "support/audio_fixtures.h"

namespace testing_support
{
    int run (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
    {
        juce::ChildProcess process;

        if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;

        const auto text = process.readAllProcessOutput();

        if (output != nullptr)
            *output = text;

        if (! process.waitForProcessToFinish (timeoutMs))
        {
            process.kill();
            return -1;
        }

        return (int) process.getExitCode();
    }
}
