#include "batch_runner.h"
#include "command_line.h"
#include "dry_run.h"
#include "source_list.h"
#include "tool_report.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
    using namespace ToolReport;

    constexpr int progressBarWidth = 30;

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

    void drawProgress (int filesDone, int numFiles, float fractionUnderWay)
    {
        const auto overall = numFiles > 0 ? ((float) filesDone + fractionUnderWay) / (float) numFiles : 1.0f;
        const auto filled = juce::jlimit (0, progressBarWidth, (int) (overall * (float) progressBarWidth));

        std::string bar ((size_t) filled, '#');
        bar.append ((size_t) (progressBarWidth - filled), '-');

        std::fprintf (stderr, "\r[%s] %d/%d files  %3d%%", bar.c_str(), filesDone, numFiles,
                      juce::jlimit (0, 100, (int) (fractionUnderWay * 100.0f)));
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
                                                 juce::SystemStats::getNumCpus());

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

    Converter converter;
    const auto& choice = *OutputChoices::find (commandLine.formatIndex);

    if (commandLine.dryRun)
        return DryRun::report (commandLine, converter);

    const auto sources = SourceList::fromPaths (commandLine.files, converter);
    const auto& files = sources.files;
    const auto skipped = (int) sources.skipped.size();

    for (const auto& skip : sources.skipped)
        fileLine (skip.path, "skipped: " + skip.reason);

    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    const auto showProgress = stderrIsTerminal();
    BatchRunner runner (converter, choice, commandLine.outputFolder, commandLine.jobs);

    const auto results = runner.run (files, interrupted, [&] (int filesDone, float fractionUnderWay)
    {
        if (showProgress)
            drawProgress (filesDone, files.size(), fractionUnderWay);
    });

    if (showProgress)
        clearProgress();

    int failed = 0;

    for (const auto& result : results)
    {
        if (result.converted)
        {
            std::cout << result.output.getFullPathName() << std::endl;
        }
        else
        {
            fileLine (result.source.getFullPathName(), "failed: " + result.failure);
            ++failed;
        }
    }

    return failed + skipped == 0 ? exitConverted : exitSomeFailed;
}
