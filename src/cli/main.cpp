#include "batch_runner.h"
#include "command_line.h"
#include "conversion/native_path.h"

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
    constexpr auto programName = "tlkconvert";
    constexpr int exitConverted = 0;
    constexpr int exitSomeFailed = 1;
    constexpr int exitUsage = 2;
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

    void report (const juce::String& path, const juce::String& what)
    {
        std::cerr << programName << ": " << NativePath::toSystem (path) << ": " << what << std::endl;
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
        arguments.add (NativePath::fromSystem (argv[i]));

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

    juce::Array<juce::File> files;
    int skipped = 0;

    for (const auto& path : commandLine.files)
    {
        if (! FilesModel::isAcceptedPath (path, converter.allExtensions))
        {
            report (path, "skipped: not a supported audio file extension ("
                          + converter.allExtensions.joinIntoString (" ") + ")");
            ++skipped;
        }
        else if (files.contains (juce::File (path)))
        {
            report (path, "skipped: given more than once");
            ++skipped;
        }
        else
        {
            files.add (juce::File (path));
        }
    }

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
            std::cout << NativePath::toSystem (result.output.getFullPathName()) << std::endl;
        }
        else
        {
            report (result.source.getFullPathName(), "failed: " + result.failure);
            ++failed;
        }
    }

    return failed + skipped == 0 ? exitConverted : exitSomeFailed;
}
