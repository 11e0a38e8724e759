#include "tool_report.h"

#include "platform/native_path.h"

#include <iostream>

namespace ToolReport
{
    void runLine (const juce::String& what)
    {
        std::cerr << programName << ": " << NativePath::toSystem (what) << std::endl;
    }

    void fileLine (const juce::String& path, const juce::String& what)
    {
        // The path as the user gave it, byte for byte, also when it is not UTF-8.
        std::cerr << programName << ": " << NativePath::toSystem (path) << ": " << what << std::endl;
    }

    void skippedAsDone (const juce::File& source, const juce::File& output)
    {
        fileLine (source.getFullPathName(), "skipped: " + output.getFullPathName() + " exists");
    }
}
