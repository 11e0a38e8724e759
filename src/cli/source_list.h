#pragma once

#include "catalogue/folder_walk.h"
#include "conversion/conversion_run.h"

#include <functional>

/** The sources named on the command line, in order: loose files as they
    are, folders walked like folders dropped on the application's window,
    each file once. */
struct SourceList
{
    std::vector<RunSource> sources;
    int skipped = 0;

    /** Collects the sources; onSkipped gets each path that is not taken and why. */
    static SourceList collect (const juce::StringArray& paths, const AudioFormats& formats,
                               const std::function<void (const juce::String& path, const juce::String& reason)>& onSkipped);
};
