/*
 * Turns the program's arguments into a CommandLine. parse walks them left to right and sorts each
 * into a long option, a group of short options or a file. It looks each option up in knownOptions
 * and hands it with its value to applyOption, which fills in the result or replaces it with a
 * usage error or an information action that ends the reading. Defaults are set before the walk, so
 * options only override them. Files are resolved against the working folder at the end, and an
 * empty file list is a usage error unless an information option ended the reading first.
 */
#include "command_line.h"

#include "conversion/output_choices.h"

#include <cstdlib>

namespace
{
    // Upper bound on --jobs: parseJobs caps larger counts here rather than refusing them.
    constexpr int maxJobs = 256;

    enum class Option
    {
        format,
        output,
        jobs,
        dryRun,
        existing,
        shard,
        help,
        version,
        listFormats
    };

    struct KnownOption
    {
        Option option;
        const char* longName;
        juce::juce_wchar shortName;   ///< 0 for none
        // True when the option needs a value: for a long option after "=" or as the next argument,
        // for a short one the rest of its group or the next argument.
        bool takesValue;
    };

    // The options' one list: their long names, short names, and whether they take a value.
    constexpr KnownOption knownOptions[] = {
        { Option::format,      "format",       'f', true },
        { Option::output,      "output",       'o', true },
        { Option::jobs,        "jobs",         'j', true },
        { Option::dryRun,      "dry-run",      'n', false },
        { Option::existing,    "existing",     0,   true },
        { Option::shard,       "shard",        0,   true },
        { Option::help,        "help",         'h', false },
        { Option::version,     "version",      0,   false },
        { Option::listFormats, "list-formats", 0,   false },
    };

    // The words --existing accepts, matched exactly and with case, each paired with the mode it
    // picks.
    constexpr std::pair<const char*, ExistingOutputs> existingModes[] = {
        { "rename",  ExistingOutputs::rename },
        { "skip",    ExistingOutputs::skip },
        { "replace", ExistingOutputs::replace },
    };

    /** "K/N" with 1 <= K <= N, as whole numbers; false for anything else. */
    bool parseShard (const juce::String& text, int& shard, int& numShards)
    {
        // For "2/4", k is "2" and n is "4"; for "1/2/3", n is "2/3", which the digit check
        // refuses.
        const auto k = text.upToFirstOccurrenceOf ("/", false, false);
        const auto n = text.fromFirstOccurrenceOf ("/", false, false);

        // At most six digits each keeps getIntValue far from int overflow; allowing digits only
        // also refuses signs and spaces, so "-1/4" and " 1/4" fail.
        if (! text.containsChar ('/') || k.isEmpty() || n.isEmpty() || ! k.containsOnly ("0123456789")
            || ! n.containsOnly ("0123456789") || k.length() > 6 || n.length() > 6)
            return false;

        shard = k.getIntValue();
        numShards = n.getIntValue();
        // Zero and K beyond N are refused here, so "0/4" and "5/4" give false, although shard and
        // numShards have already been written.
        return shard >= 1 && shard <= numShards;
    }

    const KnownOption* findShort (juce::juce_wchar name)
    {
        // Options with no short name hold 0 and are passed over.
        for (const auto& known : knownOptions)
            if (known.shortName != 0 && known.shortName == name)
                return &known;

        return nullptr;
    }

    /** The long option a name stands for: spelled out, or shortened as long
        as only one option begins that way. */
    const KnownOption* findLong (const juce::String& name)
    {
        const KnownOption* found = nullptr;
        int matches = 0;

        for (const auto& known : knownOptions)
        {
            // An exact name wins at once, even when it also begins a longer name.
            if (name == known.longName)
                return &known;

            if (juce::String (known.longName).startsWith (name))
            {
                found = &known;
                ++matches;
            }
        }

        // No match and several matches both give nullptr. "--f" finds format and "--d" finds
        // dry-run, while an empty name, as in "--=x", begins every name and is refused.
        return matches == 1 ? found : nullptr;
    }

    /** A whole number of at least 1, capped at maxJobs; 0 for anything else. */
    int parseJobs (const juce::String& text)
    {
        // Refuses signs, spaces and anything but digits, so "-4" and "4x" give 0.
        if (! text.containsOnly ("0123456789"))
            return 0;

        // Leading zeros go first, so "0004" becomes "4" and "000" leaves nothing, which gives 0.
        const auto digits = text.trimCharactersAtStart ("0");

        if (digits.isEmpty())
            return 0;

        // More than three digits means at least 1000, past maxJobs, so the value caps without
        // getIntValue on a number that could overflow; "300" and "99999999999" both give 256.
        return digits.length() > 3 ? maxJobs : juce::jmin (digits.getIntValue(), maxJobs);
    }

    CommandLine withAction (CommandLine::Action action, const juce::String& error = {})
    {
        // A fresh CommandLine: every option read before is dropped, and only action and error
        // count in what is returned.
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
    CommandLine::Action informationAction (const KnownOption& known)
    {
        // Every enumerator is named; the return after the switch is reached only for a value
        // outside them.
        switch (known.option)
        {
            case Option::help:        return CommandLine::Action::showHelp;
            case Option::version:     return CommandLine::Action::showVersion;
            case Option::listFormats: return CommandLine::Action::listFormats;

            case Option::format:
            case Option::output:
            case Option::jobs:
            case Option::dryRun:
            case Option::existing:
            case Option::shard:       return CommandLine::Action::convert;
        }

        return CommandLine::Action::convert;
    }

    /** Applies one option with its value to what the command line asks for.
        False when the reading ends here, with result saying why: an option
        that only informs, or a value that is refused. */
    bool applyOption (const KnownOption& known, const juce::String& name, const juce::String& value,
                      const juce::File& workingFolder, CommandLine& result)
    {
        // An information option replaces the whole result and stops the reading. So "--help" after
        // files or other options shows help, and the arguments after it, even bad ones, are never
        // looked at.
        if (const auto action = informationAction (known); action != CommandLine::Action::convert)
        {
            result = withAction (action);
            return false;
        }

        switch (known.option)
        {
            case Option::dryRun:
                result.dryRun = true;
                return true;

            case Option::existing:
                for (const auto& [word, mode] : existingModes)
                {
                    if (value == word)
                    {
                        result.existing = mode;
                        return true;
                    }
                }

                // Matching is exact, so "Skip" or "ren" is refused with the three words listed.
                result = usageError ("option " + name + " takes rename, skip or replace, not \"" + value + "\"");
                return false;

            case Option::shard:
                // A refused value may already have written shard and numShards; the result is
                // replaced with the error in that case anyway.
                if (parseShard (value, result.shard, result.numShards))
                    return true;

                result = usageError ("option " + name + " takes K/N, a shard K of N with 1 <= K <= N, not \"" + value + "\"");
                return false;

            case Option::format:
                // Takes a name or an index, as the usage text says; the result keeps the choice's
                // index, not the text given.
                if (const auto* choice = OutputChoices::findByNameOrIndex (value))
                {
                    result.formatIndex = choice->index;
                    return true;
                }

                result = usageError ("unknown format \"" + value + "\" (see --list-formats)");
                return false;

            case Option::output:
                if (value.isEmpty())
                {
                    result = usageError ("option " + name + " needs a value");
                    return false;
                }

                // Resolved against the working folder passed to parse; the folder must already
                // exist, and it is not created here.
                result.outputFolder = workingFolder.getChildFile (value);

                if (result.outputFolder.isDirectory())
                    return true;

                result = usageError (value + " is not a folder");
                return false;

            case Option::jobs:
                // parseJobs gives 0 for every refused value, so only a positive count is accepted.
                result.jobs = parseJobs (value);

                if (result.jobs > 0)
                    return true;

                result = usageError ("option " + name + " needs a whole number of at least 1, not \"" + value + "\"");
                return false;

            // Not reached, because informationAction has already ended the reading for these
            // three.
            case Option::help:
            case Option::version:
            case Option::listFormats:
                break;
        }

        return true;
    }
}

// The option lines here describe knownOptions, so a change to one needs the matching change in the
// other.
juce::String CommandLine::usage()
{
    return "Usage: tlkconvert [-f FORMAT] [-o DIR] [-j N] [-n] [--existing=MODE] [--shard=K/N] FILE|FOLDER...\n"
           "       tlkconvert --list-formats | --help | --version\n"
           "\n"
           "Converts audio files (.wav .bwf .aiff .aif .flac .mp3 .ogg .opus .oga) into one format.\n"
           "Every output has two channels and its source's sample rate, and is named\n"
           "after its source. Sources that would share a name take \"name (1).ext\",\n"
           "\"name (2).ext\" in the order given.\n"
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
           "      --existing=MODE  what to do with an output that exists already:\n"
           "                       rename   keep both: the new one takes the first free\n"
           "                                name \"name (1).ext\" (the default)\n"
           "                       skip     leave its source (run again after a run was\n"
           "                                stopped, this finishes the batch)\n"
           "                       replace  put the new one in its place once it is\n"
           "                                complete; never one of the sources, a folder,\n"
           "                                a link or a read-only file\n"
           "      --shard=K/N      convert only shard K of N (1 <= K <= N); the N shards,\n"
           "                       run at once on one machine or many that share DIR,\n"
           "                       together write what one run writes\n"
           "      --list-formats   print the output formats, one \"INDEX<tab>NAME\" a line\n"
           "  -h, --help           print this help\n"
           "      --version        print the version\n"
           "\n"
           "Options may also follow the files; \"--\" ends the options.\n"
           "\n"
           "Each written file's path is printed on stdout; every skipped or failed file\n"
           "gets a line \"tlkconvert: FILE: skipped: REASON\" or \"...: failed: REASON\" on\n"
           "stderr (\"skipped: OUTPUT exists\" with --existing=skip), and an output that\n"
           "took another name than planned a line saying why. A dry run prints\n"
           "\"SOURCE<tab>OUTPUT\" on stdout for each file that would be converted, in the\n"
           "order given, and on stderr the lines a run would print, and a line\n"
           "\"tlkconvert: FILE: would replace OUTPUT\" for each file it would replace.\n"
           "\n"
           "Exit status: 0 when every file converted or was skipped because its output\n"
           "exists, 1 when any file failed or was skipped for another reason, 2 for a\n"
           "usage error; a dry run exits as the run would.\n";
}

CommandLine CommandLine::parse (const juce::StringArray& arguments, const juce::File& workingFolder, int defaultJobs)
{
    CommandLine result;
    // Defaults first: output into the working folder, and the caller's job count, at least 1 even
    // when defaultJobs is 0 or less.
    result.outputFolder = workingFolder;
    result.jobs = juce::jmax (1, defaultJobs);

    juce::StringArray files;

    // As with the C library's getopt_long, options may follow the files
    // unless POSIXLY_CORRECT is set, in which case the first file ends them.
    const auto optionsEndAtFirstFile = std::getenv ("POSIXLY_CORRECT") != nullptr;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Everything after "--" is a file, even "-n" or "--help".
        if (argument == "--")
        {
            for (++i; i < arguments.size(); ++i)
                files.add (arguments[i]);

            break;
        }

        if (argument.startsWith ("--"))
        {
            // For "--output=a=b", the name ends at the first "=" and gives "output", and the value
            // is everything after that "=", which is "a=b".
            const auto written = argument.substring (2).upToFirstOccurrenceOf ("=", false, false);
            const auto hasValue = argument.containsChar ('=');
            const auto* known = findLong (written);

            if (known == nullptr)
                return usageError ("unknown option --" + written);

            // The full name, not the written prefix, so messages say "--dry-run" even when "--dry"
            // was typed.
            const auto name = "--" + juce::String (known->longName);

            if (! known->takesValue)
            {
                if (hasValue)
                    return usageError ("option " + name + " takes no value");

                if (! applyOption (*known, name, {}, workingFolder, result))
                    return result;

                continue;
            }

            // Without "=", the next argument is the value whatever it looks like, so "--output -n"
            // takes "-n" as the folder.
            if (! hasValue && i + 1 >= arguments.size())
                return usageError ("option " + name + " needs a value");

            const auto value = hasValue ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i];

            if (! applyOption (*known, name, value, workingFolder, result))
                return result;

            continue;
        }

        // A lone "-" has length 1, so it falls through and is taken as a file name.
        if (argument.startsWith ("-") && argument.length() > 1)
        {
            // Short options may be grouped ("-nj4"); one that takes a value
            // takes the rest of the group, or else the next argument.
            for (int position = 1; position < argument.length(); ++position)
            {
                const auto letter = argument[position];
                const auto* known = findShort (letter);
                const auto name = "-" + juce::String::charToString (letter);

                if (known == nullptr)
                    return usageError ("unknown option " + name);

                if (! known->takesValue)
                {
                    if (! applyOption (*known, name, {}, workingFolder, result))
                        return result;

                    continue;
                }

                // For "-nj4", n sets dry-run, then j takes "4" from the rest of the group and the
                // loop breaks; "-jn" gives j the value "n", which parseJobs refuses.
                const auto rest = argument.substring (position + 1);

                if (rest.isEmpty() && i + 1 >= arguments.size())
                    return usageError ("option " + name + " needs a value");

                // arguments[++i] consumes the next argument, so the outer loop passes over it.
                if (! applyOption (*known, name, rest.isNotEmpty() ? rest : arguments[++i], workingFolder, result))
                    return result;

                break;
            }

            continue;
        }

        files.add (argument);

        // With POSIXLY_CORRECT set, this first file ends option reading, and every argument after
        // it is a file, even one that starts with "-".
        if (optionsEndAtFirstFile)
        {
            for (++i; i < arguments.size(); ++i)
                files.add (arguments[i]);

            break;
        }
    }

    for (const auto& file : files)
        result.files.add (workingFolder.getChildFile (file).getFullPathName());

    // Reached only when no information option ended the reading, so "--version" alone needs no
    // files.
    if (result.files.isEmpty())
        return usageError ("no files given");

    return result;
}
