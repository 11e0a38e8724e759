/*
 * Builds a single FileConversion for one source with the output choice at rowIndex, as a run
 * would, runs it, and returns what the conversion reports.
 */
#include "one_file.h"

namespace testing_support
{
    OneFileResult convertOneFile (const AudioFormats& formats, const juce::File& source, int rowIndex,
                                  const juce::File& folder, OutputNames& names, const StopRequest& stopRequested)
    {
        SampleBlock block;
        // The result of find is dereferenced without a check, so rowIndex must name an existing
        // choice.
        const auto& choice = *OutputChoices::find (rowIndex);
        FileConversion conversion (formats, source, formats.getFileType (source.getFullPathName()), choice, folder,
                                   choice.getOutputFile (source, folder), names, block, stopRequested);

        const auto converted = conversion.run();
        return { converted, conversion.getOutputFile(), conversion.getFailure(), conversion.wasStopped() };
    }
}
