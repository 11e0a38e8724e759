#pragma once

#include <juce_core/juce_core.h>

/** What the command line of tlkconvert asks for. */
struct CommandLine
{
    enum class Action
    {
        convert,
        showHelp,
        showVersion,
        listFormats,
        usageError
    };

    Action action = Action::convert;
    int formatIndex = 0;
    juce::File outputFolder;
    int jobs = 1;
    juce::StringArray files;
    juce::String error;

    /** Reads the arguments (without the program name). Relative paths are
        taken relative to workingFolder. */
    static CommandLine parse (const juce::StringArray& arguments, const juce::File& workingFolder, int defaultJobs);

    static juce::String usage();
};
