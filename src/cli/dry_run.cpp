#include "dry_run.h"

#include "source_list.h"
#include "tool_report.h"

#include "conversion/file_conversion.h"
#include "platform/native_path.h"

#include <iostream>

int DryRun::report (const CommandLine& commandLine, const AudioFormats& formats)
{
    const auto& choice = *OutputChoices::find (commandLine.formatIndex);
    const auto list = SourceList::fromPaths (commandLine.files, formats);

    for (const auto& skip : list.skipped)
        ToolReport::fileLine (skip.path, "skipped: " + skip.reason);

    // The run's own steps up to the output's name, in the run's order: a
    // source that cannot be opened takes no name, the others reserve theirs
    // in list order.
    const std::atomic<bool> neverStop { false };
    OutputNames names;
    SampleBlock block;
    auto failed = 0;

    for (const auto& source : list.sources)
    {
        const auto wanted = choice.getOutputFile (source.file, commandLine.outputFolder, source.subfolder);
        FileConversion conversion (formats, source.file, source.type, choice, commandLine.outputFolder, wanted,
                                   names, block, neverStop);

        if (! conversion.openSource())
        {
            ToolReport::fileLine (source.file.getFullPathName(), "failed: " + conversion.getFailure());
            ++failed;
            continue;
        }

        std::cout << NativePath::toSystem (source.file.getFullPathName()) << "\t"
                  << NativePath::toSystem (names.claim (wanted).getFullPathName()) << std::endl;
    }

    return failed == 0 && list.skipped.empty() ? ToolReport::exitConverted : ToolReport::exitSomeFailed;
}
