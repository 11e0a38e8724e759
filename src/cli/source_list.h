#pragma once

#include "catalogue/path_listing.h"
#include "conversion/conversion_run.h"
#include "conversion/destination_in_sources.h"

#include <vector>

/** The sources a run takes from its command line, in the order given, and
    the paths it passes over with the reason. Loose files are taken as they
    are; folders are walked like folders dropped on the application's
    window, and their files' outputs go into the same subfolders. Each file
    is taken once, where it first appears. Files that a given folder brings
    from inside the destination are left out (see DestinationInSources). */
struct SourceList
{
    struct Skipped
    {
        juce::String path;
        juce::String reason;
    };

    std::vector<RunSource> sources;
    std::vector<Skipped> skipped;

    /** Why files of a given folder are left out, once for each such folder. */
    juce::StringArray notes;

    static SourceList fromPaths (const juce::StringArray& paths, const AudioFormats& formats, const juce::File& destination);
};
