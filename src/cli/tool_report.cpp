#include "tool_report.h"

#include <iostream>

namespace ToolReport
{
    void fileLine (const juce::String& path, const juce::String& what)
    {
        std::cerr << programName << ": " << path << ": " << what << std::endl;
    }
}
