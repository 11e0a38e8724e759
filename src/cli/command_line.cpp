#include "command_line.h"

#include "conversion/output_choices.h"

#include <getopt.h>

#include <string>
#include <vector>

namespace
{
    constexpr int maxJobs = 256;

    // Long options without a short form need values outside the character range.
    enum : int
    {
        versionOption = 256,
        listFormatsOption
    };

    // The leading ':' makes getopt_long tell a missing value (':') from an
    // unknown option ('?'). There is no leading '+': options may follow the
    // files, as with other tools, unless POSIXLY_CORRECT is set.
    constexpr const char* shortOptions = ":f:o:j:nh";

    const option longOptions[] = {
        { "format",       required_argument, nullptr, 'f' },
        { "output",       required_argument, nullptr, 'o' },
        { "jobs",         required_argument, nullptr, 'j' },
        { "dry-run",      no_argument,       nullptr, 'n' },
        { "help",         no_argument,       nullptr, 'h' },
        { "version",      no_argument,       nullptr, versionOption },
        { "list-formats", no_argument,       nullptr, listFormatsOption },
        { nullptr,        0,                 nullptr, 0 }
    };

    const option* findLongOption (int value)
    {
        for (const auto* entry = longOptions; entry->name != nullptr; ++entry)
            if (entry->val == value)
                return entry;

        return nullptr;
    }

    /** An option as the user wrote it: "--jobs" when the argument was a long option, else "-j". */
    juce::String spelling (int value, const juce::String& argument)
    {
        const auto* entry = findLongOption (value);
        const auto hasShortForm = value < versionOption;

        if (entry != nullptr && (! hasShortForm || argument.startsWith ("--")))
            return "--" + juce::String (entry->name);

        return "-" + juce::String::charToString ((juce::juce_wchar) value);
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

    /** The arguments as the NUL-terminated, writable argv that getopt_long
        reorders, with the program's name in front. */
    class ArgumentVector
    {
    public:
        explicit ArgumentVector (const juce::StringArray& arguments)
        {
            storage.emplace_back ("tlkconvert");

            for (const auto& argument : arguments)
                storage.emplace_back (argument.toStdString());

            for (auto& text : storage)
                pointers.push_back (text.data());

            pointers.push_back (nullptr);
        }

        int count() const noexcept       { return (int) storage.size(); }
        char** get() noexcept            { return pointers.data(); }
        juce::String operator[] (int index) const { return juce::String::fromUTF8 (pointers[(size_t) index]); }

    private:
        std::vector<std::string> storage;
        std::vector<char*> pointers;
    };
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

    ArgumentVector argv (arguments);

    // getopt_long keeps its position in globals: 0 starts it afresh, and its
    // own messages are replaced by the ones below.
    optind = 0;
    opterr = 0;

    for (;;)
    {
        int longIndex = -1;
        const auto option = getopt_long (argv.count(), argv.get(), shortOptions, longOptions, &longIndex);

        if (option == -1)
            break;

        const auto current = argv[optind - 1];
        const auto name = longIndex >= 0 ? "--" + juce::String (longOptions[longIndex].name)
                                         : "-" + juce::String::charToString ((juce::juce_wchar) option);
        const auto value = juce::String::fromUTF8 (optarg != nullptr ? optarg : "");

        switch (option)
        {
            case 'h':               return withAction (Action::showHelp);
            case versionOption:     return withAction (Action::showVersion);
            case listFormatsOption: return withAction (Action::listFormats);

            case 'n':
                result.dryRun = true;
                break;

            case 'f':
            {
                const auto* choice = OutputChoices::findByNameOrIndex (value);

                if (choice == nullptr)
                    return usageError ("unknown format \"" + value + "\" (see --list-formats)");

                result.formatIndex = choice->index;
                break;
            }

            case 'o':
                if (value.isEmpty())
                    return usageError ("option " + name + " needs a value");

                result.outputFolder = workingFolder.getChildFile (value);

                if (! result.outputFolder.isDirectory())
                    return usageError (value + " is not a folder");

                break;

            case 'j':
                result.jobs = parseJobs (value);

                if (result.jobs == 0)
                    return usageError ("option " + name + " needs a whole number of at least 1, not \"" + value + "\"");

                break;

            case ':':
                return usageError ("option " + spelling (optopt, current) + " needs a value");

            default:
                // Only a long option can be given a value it does not take;
                // anything else is an option that does not exist.
                if (findLongOption (optopt) != nullptr)
                    return usageError ("option " + spelling (optopt, "--") + " takes no value");

                if (optopt != 0)
                    return usageError ("unknown option -" + juce::String::charToString ((juce::juce_wchar) optopt));

                return usageError ("unknown option " + current.upToFirstOccurrenceOf ("=", false, false));
        }
    }

    for (int i = optind; i < argv.count(); ++i)
        result.files.add (workingFolder.getChildFile (argv[i]).getFullPathName());

    if (result.files.isEmpty())
        return usageError ("no files given");

    return result;
}
