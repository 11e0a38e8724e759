#include "command_line.h"
#include "source_list.h"
#include "conversion/conversion_run.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
    constexpr auto programName = "tlkconvert";
    constexpr int exitConverted = 0;
    constexpr int exitSomeFailed = 1;
    constexpr int exitUsage = 2;
    constexpr int progressBarWidth = 30;
    constexpr int pollIntervalMs = 10;
    constexpr int pollsPerProgressReport = 10;

    std::atomic<bool> interrupted { false };

    void onInterrupt (int)
    {
        interrupted = true;
    }

    bool stderrIsTerminal()
    {
       #if JUCE_WINDOWS
        return _isatty (_fileno (stderr)) != 0;
       #else
        return isatty (STDERR_FILENO) != 0;
       #endif
    }

    void report (const juce::String& path, const juce::String& what)
    {
        std::cerr << programName << ": " << path << ": " << what << std::endl;
    }

    void drawProgress (const ConversionRun& run)
    {
        const auto numFiles = run.getNumFiles();
        const auto filesDone = run.getFilesFinished();
        const auto overall = numFiles > 0 ? ((float) filesDone + run.getProgressInFlight()) / (float) numFiles : 1.0f;
        const auto filled = juce::jlimit (0, progressBarWidth, (int) (overall * (float) progressBarWidth));

        std::string bar ((size_t) filled, '#');
        bar.append ((size_t) (progressBarWidth - filled), '-');

        std::fprintf (stderr, "\r[%s] %d/%d files  %3d%%", bar.c_str(), filesDone, numFiles,
                      juce::jlimit (0, 100, (int) (overall * 100.0f)));
        std::fflush (stderr);
    }

    void clearProgress()
    {
        std::fprintf (stderr, "\r%*s\r", progressBarWidth + 30, "");
        std::fflush (stderr);
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto commandLine = CommandLine::parse (arguments, juce::File::getCurrentWorkingDirectory(),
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

    AudioFormats formats;
    auto list = SourceList::collect (commandLine.files, formats, report);
    auto& sources = list.sources;
    const auto skipped = list.skipped;

    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    std::vector<RunOutcome> outcomes (sources.size());
    ConversionRun::Settings settings;
    settings.folder = commandLine.outputFolder;
    settings.formatIndex = commandLine.formatIndex;
    settings.jobs = commandLine.jobs;

    ConversionRun run (formats, std::move (sources), settings, [&outcomes] (const RunOutcome& outcome)
    {
        outcomes[(size_t) outcome.index] = outcome;
    });

    run.start();

    const auto showProgress = stderrIsTerminal();

    for (int poll = 0; ! run.isFinished(); ++poll)
    {
        if (interrupted.load())
            run.cancel();
        else if (showProgress && poll % pollsPerProgressReport == 0)
            drawProgress (run);

        std::this_thread::sleep_for (std::chrono::milliseconds (pollIntervalMs));
    }

    run.waitUntilFinished();

    if (showProgress)
        clearProgress();

    int failed = 0;

    for (const auto& outcome : outcomes)
    {
        if (outcome.converted)
        {
            std::cout << outcome.output.getFullPathName() << std::endl;
        }
        else
        {
            report (outcome.source.getFullPathName(), "failed: " + outcome.failure);
            ++failed;
        }
    }

    return failed + skipped == 0 ? exitConverted : exitSomeFailed;
}
