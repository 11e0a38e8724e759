/*
 * Previews a conversion run without writing anything: it lists the sources, builds the output plan
 * and naming state for them, and goes through them in list order, printing what each would
 * produce. For each source in the shard, naming is first asked whether the source is passed over
 * unopened; otherwise its header is opened through FileConversion::openSource, and only a source
 * that opened is given a naming decision. Write decisions go to stdout as tab-separated source and
 * output paths; skips and failures go to stderr through ToolReport.
 */
#include "dry_run.h"

#include "source_list.h"
#include "tool_report.h"

#include "conversion/file_conversion.h"
#include "platform/native_path.h"

#include <iostream>

int DryRun::report (const CommandLine& commandLine, const AudioFormats& formats)
{
    // Dereferenced without a check, so formatIndex must name an existing output choice.
    const auto& choice = *OutputChoices::find (commandLine.formatIndex);
    const auto list = SourceList::fromPaths (commandLine.files, formats, commandLine.outputFolder);

    for (const auto& skip : list.skipped)
        ToolReport::fileLine (skip.path, "skipped: " + skip.reason);

    for (const auto& note : list.notes)
        ToolReport::runLine (note);

    // The run's own steps up to the output's name, in the run's order: a
    // source that cannot be opened takes no name, the others are named in
    // list order, by the run's own plan and rules.
    const OutputPlan plan (list.sources, choice, commandLine.outputFolder);
    // One OutputNames instance is handed both to naming and to every FileConversion below.
    OutputNames names (plan.getNameComparison());
    OutputNaming naming (list.sources, plan, commandLine.existing, names);
    // One sample block, reused by every conversion in the loop.
    SampleBlock block;
    auto failed = 0;

    for (int index = 0; index < (int) list.sources.size(); ++index)
    {
        // Sources outside the chosen shard print nothing and do not count as failed; shard 0 takes
        // the whole list.
        if (! plan.isInShard (index, commandLine.shard, commandLine.numShards))
            continue;

        const auto& source = list.sources[(size_t) index];
        const auto sourcePath = source.file.getFullPathName();

        // As the run: a source whose output is there is not even opened.
        if (naming.skipsUnopened (index))
        {
            ToolReport::skippedAsDone (source.file, plan.getOutput (index));
            continue;
        }

        // The name the choice alone gives; decision.output, not this, is what would be written.
        const auto wanted = choice.getOutputFile (source.file, commandLine.outputFolder, source.subfolder);
        FileConversion conversion (formats, source.file, source.type, choice, commandLine.outputFolder, wanted,
                                   names, block, neverStopped);

        // A source counted as failed here never reaches naming.decide.
        if (! conversion.openSource())
        {
            ToolReport::fileLine (sourcePath, "failed: " + conversion.getFailure());
            ++failed;
            continue;
        }

        const auto decision = naming.decide (index, wanted);
        const auto output = decision.output.getFullPathName();

        switch (decision.action)
        {
            case NamingDecision::Action::skip:
                ToolReport::skippedAsDone (source.file, decision.output);
                break;

            case NamingDecision::Action::fail:
                ToolReport::fileLine (sourcePath, "failed: " + decision.reason);
                ++failed;
                break;

            case NamingDecision::Action::write:
                std::cout << NativePath::toSystem (sourcePath) << "\t" << NativePath::toSystem (output) << std::endl;

                // A note from the decision takes the place of the replace line, which appears only
                // when the decision replaces and a file already holds that name.
                if (const auto note = decision.noteFor (decision.output); note.isNotEmpty())
                    ToolReport::fileLine (sourcePath, note);
                else if (decision.replaces && PlatformFiles::isNameTaken (decision.output))
                    ToolReport::fileLine (sourcePath, "would replace " + output);

                break;
        }
    }

    // Listing skips and open or naming failures give exitSomeFailed; sources skipped as done do
    // not. For example, three sources of which one already has its output give exitConverted.
    return failed == 0 && list.skipped.empty() ? ToolReport::exitConverted : ToolReport::exitSomeFailed;
}
