#pragma once

#include "conversion/converter.h"

#include <vector>

/** The files a run takes from its command line, in the order given, and
    the ones it passes over with the reason. */
struct SourceList
{
    struct Skipped
    {
        juce::String path;
        juce::String reason;
    };

    juce::Array<juce::File> files;
    std::vector<Skipped> skipped;

    /** Takes each path once, when its extension is one the converter reads. */
    static SourceList fromPaths (const juce::StringArray& paths, const Converter& converter);
};
