#pragma once

#include "conversion/output_plan.h"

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
    bool dryRun = false;
    ExistingOutputs existing = ExistingOutputs::rename;
    int shard = 0;          ///< 1 to numShards, or 0 for the whole list
    int numShards = 0;
    juce::StringArray files;
    juce::String error;

    /** Reads the arguments (without the program name) as the C library's
        getopt_long does, the same on every system: short options take their
        value attached or as the next argument and may be grouped, long ones
        take it after "=" or as the next argument and may be shortened while
        they stay unambiguous, options may follow the files unless
        POSIXLY_CORRECT is set, and "--" ends the options. Relative paths are
        taken relative to workingFolder. */
    static CommandLine parse (const juce::StringArray& arguments, const juce::File& workingFolder, int defaultJobs);

    static juce::String usage();
};
