#pragma once

#include "conversion/file_conversion.h"

#include <atomic>

namespace testing_support
{
    struct OneFileResult
    {
        bool converted = false;
        juce::File output;
        juce::String failure;
        bool stopped = false;
    };

    /** Drives one source through the engine's per-file conversion into the
        folder with the output row at rowIndex, as a run does. */
    OneFileResult convertOneFile (const AudioFormats& formats, const juce::File& source, int rowIndex,
                                  const juce::File& folder, OutputNames& names,
                                  const StopRequest& stopRequested = neverStopped);
}
