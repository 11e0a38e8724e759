#include "command_line.h"

#include "conversion/output_choices.h"

#include <cstdlib>

namespace
{
    constexpr int maxJobs = 256;

    struct OptionSpec
    {
        const char* longName;
        juce::juce_wchar shortName;   ///< 0 for none
        bool takesValue;
    };

    // The options' one list: their long names, short names, and whether they take a value.
    constexpr OptionSpec optionSpecs[] = {
        { "format",       'f', true },
        { "output",       'o', true },
        { "jobs",         'j', true },
        { "dry-run",      'n', false },
        { "help",         'h', false },
        { "version",      0,   false },
        { "list-formats", 0,   false },
    };

    const OptionSpec* findShort (juce::juce_wchar name)
    {
        for (const auto& spec : optionSpecs)
            if (spec.shortName != 0 && spec.shortName == name)
                return &spec;

        return nullptr;
    }

    /** The long option a name stands for: spelled out, or shortened as long
        as only one option begins that way. */
    const OptionSpec* findLong (const juce::String& name)
    {
        const OptionSpec* found = nullptr;
        int matches = 0;

        for (const auto& spec : optionSpecs)
        {
            if (name == spec.longName)
                return &spec;

            if (juce::String (spec.longName).startsWith (name))
            {
                found = &spec;
                ++matches;
            }
        }

        return matches == 1 ? found : nullptr;
    }

    /** A whole number of at least 1, capped at maxJobs; 0 for anything else. */
    int parseJobs (const juce::String& text)
    {
        if (! text.containsOnly ("0123456789"))
            return 0;

        const auto digits = text.trimCharactersAtStart ("0");

        if (digits.isEmpty())
            return 0;

        return digits.length() > 3 ? maxJobs : juce::jmin (digits.getIntValue(), maxJobs);
    }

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

    /** What an option that only informs asks for; Action::convert for the others. */
    CommandLine::Action informationAction (const OptionSpec& spec)
    {
        const juce::String longName (spec.longName);

        if (longName == "help")         return CommandLine::Action::showHelp;
        if (longName == "version")      return CommandLine::Action::showVersion;
        if (longName == "list-formats") return CommandLine::Action::listFormats;
        return CommandLine::Action::convert;
    }

    /** Applies one option with its value to what the command line asks for.
        False when the reading ends here, with result saying why: an option
        that only informs, or a value that is refused. */
    bool applyOption (const OptionSpec& spec, const juce::String& name, const juce::String& value,
                      const juce::File& workingFolder, CommandLine& result)
    {
        if (const auto action = informationAction (spec); action != CommandLine::Action::convert)
        {
            result = withAction (action);
            return false;
        }

        switch (spec.shortName)
        {
            case 'n':
                result.dryRun = true;
                return true;

            case 'f':
                if (const auto* choice = OutputChoices::findByNameOrIndex (value))
                {
                    result.formatIndex = choice->index;
                    return true;
                }

                result = usageError ("unknown format \"" + value + "\" (see --list-formats)");
                return false;

            case 'o':
                if (value.isEmpty())
                {
                    result = usageError ("option " + name + " needs a value");
                    return false;
                }

                result.outputFolder = workingFolder.getChildFile (value);

                if (result.outputFolder.isDirectory())
                    return true;

                result = usageError (value + " is not a folder");
                return false;

            case 'j':
                result.jobs = parseJobs (value);

                if (result.jobs > 0)
                    return true;

                result = usageError ("option " + name + " needs a whole number of at least 1, not \"" + value + "\"");
                return false;

            default:
                jassertfalse;
                return true;
        }
    }
}

juce::String CommandLine::usage()
{
    return "Usage: tlkconvert [-f FORMAT] [-o DIR] [-j N] [-n] FILE|FOLDER...\n"
           "       tlkconvert --list-formats | --help | --version\n"
           "\n"
           "Converts audio files (.wav .bwf .aiff .aif .flac .mp3 .ogg) into one format.\n"
           "Every output has two channels and its source's sample rate, and is named\n"
           "after its source; an existing file is never replaced: the output then gets\n"
           "the first free name of the form \"name (1).ext\".\n"
           "\n"
           "A folder is converted with every audio file inside it, at any depth, in\n"
           "natural order (hidden files and links to folders are passed over); each\n"
           "output goes into the same subfolder of DIR: converting Drums, which holds\n"
           "Kicks/k1.wav, writes DIR/Drums/Kicks/k1.<ext>. Files given on their own\n"
           "are written straight into DIR. A file reached twice is converted once.\n"
           "\n"
           "  -f, --format=FORMAT  output format, by name (\"24 bit WAV\") or index 0-12;\n"
           "                       default \"16 bit WAV\" (see --list-formats)\n"
           "  -o, --output=DIR     destination folder; default the current folder\n"
           "  -j, --jobs=N         convert up to N files at once; default the number of cores\n"
           "  -n, --dry-run        read every file's header and print what would be written\n"
           "                       where, writing nothing\n"
           "      --list-formats   print the output formats, one \"INDEX<tab>NAME\" a line\n"
           "  -h, --help           print this help\n"
           "      --version        print the version\n"
           "\n"
           "Options may also follow the files; \"--\" ends the options.\n"
           "\n"
           "Each written file's path is printed on stdout; every skipped or failed file\n"
           "gets a line \"tlkconvert: FILE: skipped: REASON\" or \"...: failed: REASON\" on\n"
           "stderr. A dry run prints \"SOURCE<tab>OUTPUT\" on stdout for each file that\n"
           "would be converted, in the order given, and the same stderr lines as a run for\n"
           "the files it would skip or fail to read.\n"
           "\n"
           "Exit status: 0 when every file converted, 1 when any file failed or was\n"
           "skipped, 2 for a usage error; a dry run exits as the run would.\n";
}

CommandLine CommandLine::parse (const juce::StringArray& arguments, const juce::File& workingFolder, int defaultJobs)
{
    CommandLine result;
    result.outputFolder = workingFolder;
    result.jobs = juce::jmax (1, defaultJobs);

    juce::StringArray files;

    // As with the C library's getopt_long, options may follow the files
    // unless POSIXLY_CORRECT is set, in which case the first file ends them.
    const auto optionsEndAtFirstFile = std::getenv ("POSIXLY_CORRECT") != nullptr;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--")
        {
            for (++i; i < arguments.size(); ++i)
                files.add (arguments[i]);

            break;
        }

        if (argument.startsWith ("--"))
        {
            const auto written = argument.substring (2).upToFirstOccurrenceOf ("=", false, false);
            const auto hasValue = argument.containsChar ('=');
            const auto* spec = findLong (written);

            if (spec == nullptr)
                return usageError ("unknown option --" + written);

            const auto name = "--" + juce::String (spec->longName);

            if (! spec->takesValue)
            {
                if (hasValue)
                    return usageError ("option " + name + " takes no value");

                if (! applyOption (*spec, name, {}, workingFolder, result))
                    return result;

                continue;
            }

            if (! hasValue && i + 1 >= arguments.size())
                return usageError ("option " + name + " needs a value");

            const auto value = hasValue ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i];

            if (! applyOption (*spec, name, value, workingFolder, result))
                return result;

            continue;
        }

        if (argument.startsWith ("-") && argument.length() > 1)
        {
            // Short options may be grouped ("-nj4"); one that takes a value
            // takes the rest of the group, or else the next argument.
            for (int position = 1; position < argument.length(); ++position)
            {
                const auto letter = argument[position];
                const auto* spec = findShort (letter);
                const auto name = "-" + juce::String::charToString (letter);

                if (spec == nullptr)
                    return usageError ("unknown option " + name);

                if (! spec->takesValue)
                {
                    if (! applyOption (*spec, name, {}, workingFolder, result))
                        return result;

                    continue;
                }

                const auto rest = argument.substring (position + 1);

                if (rest.isEmpty() && i + 1 >= arguments.size())
                    return usageError ("option " + name + " needs a value");

                if (! applyOption (*spec, name, rest.isNotEmpty() ? rest : arguments[++i], workingFolder, result))
                    return result;

                break;
            }

            continue;
        }

        files.add (argument);

        if (optionsEndAtFirstFile)
        {
            for (++i; i < arguments.size(); ++i)
                files.add (arguments[i]);

            break;
        }
    }

    for (const auto& file : files)
        result.files.add (workingFolder.getChildFile (file).getFullPathName());

    if (result.files.isEmpty())
        return usageError ("no files given");

    return result;
}
