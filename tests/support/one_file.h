#pragma once

#include "conversion/file_conversion.h"

#include <atomic>

namespace testing_support
{
    /** A stop flag that is never set. */
    const std::atomic<bool>& neverStop();

    struct OneFileResult
    {
        bool converted = false;
        juce::File output;
        juce::String failure;
    };

    /** Drives one source through the engine's per-file conversion into the
        folder with the output row at rowIndex, as a run does. */
    OneFileResult convertOneFile (const AudioFormats& formats, const juce::File& source, int rowIndex,
                                  const juce::File& folder, OutputNames& names,
                                  const std::atomic<bool>& stopRequested = neverStop());
}
