/*
 * Entry point of the command-line tool: parses the arguments, answers help, version and format
 * listing at once, and otherwise either hands off to DryRun or lists the sources and converts them
 * with a ConversionRun. While the run works, main polls it, turning an interrupt into a cancel and
 * redrawing a progress bar on stderr when stderr is a terminal. The run's callback stores each
 * outcome at its source's index, and outcomes are reported in list order only after the run has
 * finished, followed by the exit status.
 */
#include "command_line.h"
#include "conversion/conversion_run.h"
#include "dry_run.h"
#include "platform/console.h"
#include "platform/native_path.h"
#include "source_list.h"
#include "tool_report.h"

#include <cmath>
#include <cstdio>
#include <iostream>

namespace
{
    using namespace ToolReport;

    // In characters; clearProgress blanks 30 columns more to cover the counts printed after the
    // bar.
    constexpr int progressBarWidth = 30;
    /** How often an interrupt is looked for; the end of the run is noticed at once. */
    constexpr int pollIntervalMs = 10;
    // With 10 ms polls, the bar is redrawn about every 100 ms.
    constexpr int pollsPerProgressReport = 10;

    // Handed to PlatformConsole::catchStopRequests and read by the polling loop.
    std::atomic<bool> interrupted { false };

    void drawProgress (const ConversionRun& run)
    {
        const auto numFiles = run.getNumFiles();
        const auto filesDone = run.getFilesFinished();
        // Finished files plus the share of the work in flight, over all files; with 3 of 10 done
        // and 0.5 in flight, 0.35 fills 10 of 30 marks and shows 35%. An empty run counts as
        // complete, so there is no division by zero.
        const auto overall = numFiles > 0 ? ((float) filesDone + run.getProgressInFlight()) / (float) numFiles : 1.0f;
        const auto filled = juce::jlimit (0, progressBarWidth, (int) (overall * (float) progressBarWidth));

        std::string bar ((size_t) filled, '#');
        bar.append ((size_t) (progressBarWidth - filled), '-');

        // The leading carriage return puts each redraw over the previous one on the same line.
        std::fprintf (stderr, "\r[%s] %d/%d files  %3d%%", bar.c_str(), filesDone, numFiles,
                      juce::jlimit (0, 100, (int) (overall * 100.0f)));
        std::fflush (stderr);
    }

    void clearProgress()
    {
        // Pads with spaces over the whole bar line, then returns to its start so the next output
        // begins on a blank line.
        std::fprintf (stderr, "\r%*s\r", progressBarWidth + 30, "");
        std::fflush (stderr);
    }
}

int main (int argc, char* argv[])
{
    PlatformConsole::prepareOutput();

    const auto commandLine = CommandLine::parse (PlatformConsole::getArguments (argc, argv), juce::File::getCurrentWorkingDirectory(),
                                                 ConversionRun::defaultJobs());

    switch (commandLine.action)
    {
        case CommandLine::Action::showHelp:
            std::cout << CommandLine::usage();
            return exitConverted;

        case CommandLine::Action::showVersion:
            std::cout << programName << " " << JUCE_APPLICATION_VERSION_STRING << std::endl;
            return exitConverted;

        case CommandLine::Action::listFormats:
            for (const auto& choice : OutputChoices::all())
                std::cout << choice.index << "\t" << choice.name << std::endl;
            return exitConverted;

        case CommandLine::Action::usageError:
            std::cerr << programName << ": " << commandLine.error << "\n\n" << CommandLine::usage();
            return exitUsage;

        case CommandLine::Action::convert:
            break;
    }

    // Built only after the actions above have returned, so help, version and format listing never
    // look for the MP3 encoder program.
    const AudioFormats formats;

    if (commandLine.dryRun)
        return DryRun::report (commandLine, formats);

    auto list = SourceList::fromPaths (commandLine.files, formats, commandLine.outputFolder);
    const auto skipped = (int) list.skipped.size();

    for (const auto& skip : list.skipped)
        fileLine (skip.path, "skipped: " + skip.reason);

    for (const auto& note : list.notes)
        runLine (note);

    // Set up before the run starts, so an interrupt at any point of the run leads to a cancel;
    // released by stopHandled once the run is over.
    PlatformConsole::catchStopRequests (interrupted);

    // Entries the callback never fills keep their default values; the report loop passes over them
    // by their negative index.
    std::vector<RunOutcome> outcomes (list.sources.size());
    ConversionRun::Settings settings;
    settings.folder = commandLine.outputFolder;
    settings.formatIndex = commandLine.formatIndex;
    settings.jobs = commandLine.jobs;
    settings.existing = commandLine.existing;
    settings.shard = commandLine.shard;
    settings.numShards = commandLine.numShards;

    // list.sources is moved into the run, so only list.skipped and list.notes are used from the
    // list after this; skipped was counted above.
    ConversionRun run (formats, std::move (list.sources), settings, [&outcomes] (const RunOutcome& outcome)
    {
        outcomes[(size_t) outcome.index] = outcome;
    });

    run.start();

    const auto showProgress = PlatformConsole::stderrIsTerminal();

    // The loop ends when waitForFinish reports the end; after an interrupt, cancel is called again
    // on each poll until then, and the bar is drawn on polls 0, 10, 20 and so on.
    for (int poll = 0; ! run.waitForFinish (pollIntervalMs); ++poll)
    {
        if (interrupted.load())
            run.cancel();
        else if (showProgress && poll % pollsPerProgressReport == 0)
            drawProgress (run);
    }

    run.waitUntilFinished();
    PlatformConsole::stopHandled();

    if (showProgress)
        clearProgress();

    const auto& abandoned = run.getAbandonedFilesRemoval();

    if (abandoned.removed > 0)
        runLine ("removed " + juce::String (abandoned.removed) + (abandoned.removed == 1 ? " partial file" : " partial files")
                 + " left by an earlier run");

    for (const auto& failure : abandoned.failures)
        fileLine (failure.file.getFullPathName(), "a partial file left by an earlier run could not be removed: " + failure.reason);

    int failed = 0;

    for (const auto& outcome : outcomes)
    {
        // Sources of other shards have no outcome here.
        if (outcome.index < 0)
            continue;

        if (outcome.converted)
        {
            std::cout << NativePath::toSystem (outcome.output.getFullPathName()) << std::endl;

            if (outcome.note.isNotEmpty())
                fileLine (outcome.source.getFullPathName(), outcome.note);

            // The peak is given in dBFS as 20 times its base-10 logarithm; a peak of 1.5 prints as
            // "+3.5 dBFS".
            if (outcome.clippedSamples > 0)
                fileLine (outcome.source.getFullPathName(),
                          "clipped " + juce::String (outcome.clippedSamples) + " samples (peak "
                              + juce::String::formatted ("%+.1f", 20.0 * std::log10 ((double) outcome.clippedPeak)) + " dBFS)");
        }
        else if (outcome.skipped)
        {
            skippedAsDone (outcome.source, outcome.output);
        }
        else
        {
            // A source stopped by the interrupt counts as failed, like one that could not be
            // converted.
            fileLine (outcome.source.getFullPathName(), "failed: " + (outcome.stopped ? juce::String ("stopped") : outcome.failure));
            ++failed;
        }
    }

    // Failed conversions and paths skipped while listing give exitSomeFailed; sources skipped
    // because their output exists do not.
    return failed + skipped == 0 ? exitConverted : exitSomeFailed;
}
