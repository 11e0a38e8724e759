#pragma once

#include "run_source.h"
#include "stop_request.h"

#include <vector>

/** A destination chosen inside a dropped or given folder holds the outputs
    of earlier runs, which that folder's listing brings along as sources.
    Converting them again would nest a copy deeper at every run, and a run
    told to skip or replace would never find them as outputs. Such files are
    left out of a run. Folders are told apart by identity, so a link or
    another spelling that leads to the destination counts as the
    destination. A loose file, or a file of the dropped folder itself, is
    always kept: converting a folder's files beside them is a run like any
    other. */
namespace DestinationInSources
{
    struct Sorted
    {
        std::vector<RunSource> kept;
        std::vector<RunSource> leftOut;

        /** One line for each dropped folder that holds the destination:
            "out is inside in: its files are not converted again". */
        juce::StringArray notes;
    };

    /** The sources in list order, sorted into those a run converts and those
        inside the destination; a stop request ends the sorting early, with
        the sources not looked at kept. */
    Sorted leaveOut (std::vector<RunSource> sources, const juce::File& destination,
                     const StopRequest& stop = neverStopped);
}
