#pragma once

#include <juce_core/juce_core.h>

/** What the tool tells its caller, shared by a run and a dry run. */
namespace ToolReport
{
    constexpr const char* programName = "tlkconvert";

    constexpr int exitConverted = 0;
    constexpr int exitSomeFailed = 1;
    constexpr int exitUsage = 2;

    /** A line on stderr about the run: "tlkconvert: WHAT". */
    void runLine (const juce::String& what);

    /** A line on stderr about one file: "tlkconvert: PATH: WHAT". */
    void fileLine (const juce::String& path, const juce::String& what);

    /** "tlkconvert: SOURCE: skipped: OUTPUT exists", for a source left alone
        because its output is there already. */
    void skippedAsDone (const juce::File& source, const juce::File& output);
}
