#include "dry_run.h"

#include "source_list.h"
#include "tool_report.h"

#include "conversion/audio_reading.h"

#include <iostream>

namespace
{
    /** The file a run would write for the source, given the names that the
        outputs before it in the list have taken. */
    juce::File nameOutput (OutputNames& names, const OutputChoice& choice, const juce::File& source, const juce::File& folder)
    {
        return names.claim (choice.getOutputFile (source, folder));
    }

    /** Why a run would fail on the source before writing anything; empty if it would not. */
    juce::String findFailure (const Converter& converter, const OutputChoice& choice, const juce::File& source)
    {
        if (choice.needsMp3Encoder() && ! converter.hasMp3Encoder())
            return "no MP3 encoder was found (install LAME)";

        auto* format = converter.getReaderFormat (converter.getFileType (source.getFullPathName()));
        jassert (format != nullptr);

        juce::String failure;
        openAudioReader (*format, source, failure);
        return failure;
    }
}

int DryRun::report (const CommandLine& commandLine, const Converter& converter)
{
    const auto& choice = *OutputChoices::find (commandLine.formatIndex);
    const auto sources = SourceList::fromPaths (commandLine.files, converter);

    for (const auto& skip : sources.skipped)
        ToolReport::fileLine (skip.path, "skipped: " + skip.reason);

    OutputNames names;
    auto failed = 0;

    for (const auto& source : sources.files)
    {
        const auto failure = findFailure (converter, choice, source);

        if (failure.isNotEmpty())
        {
            ToolReport::fileLine (source.getFullPathName(), "failed: " + failure);
            ++failed;
            continue;
        }

        const auto output = nameOutput (names, choice, source, commandLine.outputFolder);
        std::cout << source.getFullPathName() << "\t" << output.getFullPathName() << std::endl;
    }

    return failed == 0 && sources.skipped.empty() ? ToolReport::exitConverted : ToolReport::exitSomeFailed;
}
