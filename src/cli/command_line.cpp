#include "command_line.h"

#include "conversion/output_choices.h"

namespace
{
    CommandLine withAction (CommandLine::Action action, const juce::String& error = {})
    {
        CommandLine commandLine;
        commandLine.action = action;
        commandLine.error = error;
        return commandLine;
    }

    CommandLine usageError (const juce::String& message)
    {
        return withAction (CommandLine::Action::usageError, message);
    }
}

juce::String CommandLine::usage()
{
    return "Usage: tlkconvert [-f FORMAT] [-o DIR] [-j N] FILE...\n"
           "       tlkconvert --list-formats | --help | --version\n"
           "\n"
           "Converts audio files (.wav .bwf .aiff .aif .flac .mp3 .ogg) into one format.\n"
           "Every output has two channels and its source's sample rate, and is named\n"
           "after its source; an existing file is never replaced: the output then gets\n"
           "the first free name of the form \"name (1).ext\".\n"
           "\n"
           "  -f FORMAT   output format, by name (\"24 bit WAV\") or index 0-12;\n"
           "              default \"16 bit WAV\" (see --list-formats)\n"
           "  -o DIR      destination folder; default the current folder\n"
           "  -j N        convert up to N files at once; default the number of cores\n"
           "\n"
           "Exit status: 0 when every file converted, 1 when any file failed or was\n"
           "skipped, 2 for a usage error.\n";
}

CommandLine CommandLine::parse (const juce::StringArray& arguments, const juce::File& workingFolder, int defaultJobs)
{
    CommandLine result;
    result.outputFolder = workingFolder;
    result.jobs = juce::jmax (1, defaultJobs);

    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (! optionsEnded && argument.startsWith ("-") && argument.length() > 1)
        {
            if (argument == "--")
            {
                optionsEnded = true;
                continue;
            }

            if (argument == "--help" || argument == "-h")
                return withAction (Action::showHelp);

            if (argument == "--version")
                return withAction (Action::showVersion);

            if (argument == "--list-formats")
                return withAction (Action::listFormats);

            if (argument != "-f" && argument != "-o" && argument != "-j")
                return usageError ("unknown option " + argument);

            if (i + 1 >= arguments.size())
                return usageError ("option " + argument + " needs a value");

            const auto value = arguments[++i];

            if (argument == "-f")
            {
                const auto* choice = OutputChoices::findByNameOrIndex (value);

                if (choice == nullptr)
                    return usageError ("unknown format \"" + value + "\" (see --list-formats)");

                result.formatIndex = choice->index;
            }
            else if (argument == "-o")
            {
                result.outputFolder = workingFolder.getChildFile (value);

                if (! result.outputFolder.isDirectory())
                    return usageError (value + " is not a folder");
            }
            else
            {
                if (! value.containsOnly ("0123456789") || value.isEmpty() || value.getIntValue() < 1)
                    return usageError ("-j needs a whole number of at least 1");

                result.jobs = juce::jmin (value.getIntValue(), 256);
            }

            continue;
        }

        result.files.add (workingFolder.getChildFile (argument).getFullPathName());
    }

    if (result.files.isEmpty())
        return usageError ("no files given");

    return result;
}
