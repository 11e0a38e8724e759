#pragma once

#include "conversion/converter.h"

#include <atomic>
#include <functional>
#include <vector>

/** Converts a list of files with up to N conversions at a time, each on a
    thread of its own, with the engine's per-file conversion. */
class BatchRunner
{
public:
    struct Result
    {
        juce::File source;
        juce::File output;
        juce::String failure;
        bool converted = false;
    };

    BatchRunner (const Converter& formats, const OutputChoice& choice, const juce::File& folder, int jobs);

    /** Converts every file and returns their results in the given order.
        onProgress is called from the calling thread about ten times a second
        with the files done and the fraction of the files under way. */
    std::vector<Result> run (const juce::Array<juce::File>& files, const std::atomic<bool>& stopRequested,
                             const std::function<void (int filesDone, float fractionUnderWay)>& onProgress);

private:
    const Converter& converter;
    const OutputChoice& choice;
    juce::File folder;
    int jobs;
};
