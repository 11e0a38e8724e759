/*
 * Checks tlkconvert's command line from two sides: CommandLine::parse is called directly to see
 * how every option spelling is read, and the built tool is run through runTool to see exit codes,
 * printed plans and messages, and the files it leaves behind. Each run-based case builds its own
 * sources in a TemporaryFolder with writeSignal, runs the tool, then inspects the output folder
 * with probe or decodeWithFfmpeg. Many cases run a dry run first and then the real run with the
 * same arguments, and expect the real run to write exactly the outputs the dry run planned, in the
 * same order.
 */
#include "cli/command_line.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // Holds what one run of the tool returned; the tests read the printed text only through
    // contains, startsWith and line splits.
    struct ToolRun
    {
        // Starts at -1 so that a run which never set the code cannot pass for success (0) or for a
        // usage error (2).
        int exitCode = -1;
        juce::String output;
    };

    // Takes the first list by value, so callers can pass a braced literal such as { "--dry-run" }
    // and get leading options followed by the shared arguments.
    juce::StringArray concatenated (juce::StringArray first, const juce::StringArray& second)
    {
        first.addArray (second);
        return first;
    }

    ToolRun runTool (juce::StringArray arguments)
    {
        // The tool's path goes in front of the caller's arguments before run is called; run's
        // return value becomes the exit code and its text goes into output.
        arguments.insert (0, TLK_TOOL_PATH);
        ToolRun result;
        result.exitCode = run (arguments, &result.output);
        return result;
    }
}

TEST (Tlkconvert, EveryOptionSpellingIsRead)
{
    TemporaryFolder folder;
    folder["out"].createDirectory();
    // Passed to parse as the default job count, so every case that gives no -j option expects
    // exactly 3 back.
    const auto defaultJobs = 3;

    struct Case
    {
        juce::StringArray arguments;
        int formatIndex;
        juce::String outputFolder;
        int jobs;
        bool dryRun;
        juce::StringArray files;
    };

    const juce::StringArray justA { "a.wav" };
    const auto noDry = false;

    // Each row spells one option a different way. "--jo=2" shows that a shortened long name is
    // accepted, "-j007" reads as 7, an oversized count such as 100000000000 is expected to come
    // back as 256 rather than fail, "-nj4" bundles a flag with a valued short option, "--" makes
    // every later word a file name, and a lone "-" is a file too.
    const Case cases[] = {
        // arguments                                    format folder jobs         dry run  files
        { { "-j2", "a.wav" },                           0,     {},    2,           noDry,   justA },
        { { "-j", "2", "a.wav" },                       0,     {},    2,           noDry,   justA },
        { { "--jobs=2", "a.wav" },                      0,     {},    2,           noDry,   justA },
        { { "--jobs", "2", "a.wav" },                   0,     {},    2,           noDry,   justA },
        { { "--jo=2", "a.wav" },                        0,     {},    2,           noDry,   justA },
        { { "-j007", "a.wav" },                         0,     {},    7,           noDry,   justA },
        { { "-j", "100000000000", "a.wav" },            0,     {},    256,         noDry,   justA },
        { { "-f12", "a.wav" },                          12,    {},    defaultJobs, noDry,   justA },
        { { "-f", "12", "a.wav" },                      12,    {},    defaultJobs, noDry,   justA },
        { { "--format=24 bit WAV", "a.wav" },           1,     {},    defaultJobs, noDry,   justA },
        { { "--format", "24 bit WAV", "a.wav" },        1,     {},    defaultJobs, noDry,   justA },
        { { "-oout", "a.wav" },                         0,     "out", defaultJobs, noDry,   justA },
        { { "-o", "out", "a.wav" },                     0,     "out", defaultJobs, noDry,   justA },
        { { "--output=out", "a.wav" },                  0,     "out", defaultJobs, noDry,   justA },
        { { "--output", "out", "a.wav" },               0,     "out", defaultJobs, noDry,   justA },
        { { "-n", "a.wav" },                            0,     {},    defaultJobs, true,    justA },
        { { "--dry-run", "a.wav" },                     0,     {},    defaultJobs, true,    justA },
        { { "-nj4", "-f3", "a.wav" },                   3,     {},    4,           true,    justA },
        { { "a.wav", "-f", "2", "b.wav", "-oout" },     2,     "out", defaultJobs, noDry,   { "a.wav", "b.wav" } },
        { { "-f1", "--", "-j2", "--dry-run" },          1,     {},    defaultJobs, noDry,   { "-j2", "--dry-run" } },
        { { "-", "a.wav" },                             0,     {},    defaultJobs, noDry,   { "-", "a.wav" } },
    };

    for (const auto& c : cases)
    {
        // Relative file and folder names are resolved against folder.get(), which is why the
        // expectations below build full paths from the same folder.
        const auto parsed = CommandLine::parse (c.arguments, folder.get(), defaultJobs);
        const auto spelled = c.arguments.joinIntoString (" ");

        ASSERT_EQ (parsed.action, CommandLine::Action::convert) << spelled << ": " << parsed.error;
        EXPECT_EQ (parsed.formatIndex, c.formatIndex) << spelled;
        // An empty outputFolder in a row means the working folder itself, since getChildFile of an
        // empty name returns the folder.
        EXPECT_EQ (parsed.outputFolder, folder.get().getChildFile (c.outputFolder)) << spelled;
        EXPECT_EQ (parsed.jobs, c.jobs) << spelled;
        EXPECT_EQ (parsed.dryRun, c.dryRun) << spelled;

        juce::StringArray expectedFiles;

        // Expected files keep the order in which they were given on the command line, so "a.wav -f
        // 2 b.wav" yields a.wav then b.wav.
        for (const auto& name : c.files)
            expectedFiles.add (folder[name].getFullPathName());

        EXPECT_EQ (parsed.files, expectedFiles) << spelled;
    }

    // --help wins even after files and -n have been given, and "--list" is read as a shortened
    // --list-formats.
    const std::pair<juce::StringArray, CommandLine::Action> information[] = {
        { { "--help" },                  CommandLine::Action::showHelp },
        { { "-h" },                      CommandLine::Action::showHelp },
        { { "a.wav", "-n", "--help" },   CommandLine::Action::showHelp },
        { { "--version" },               CommandLine::Action::showVersion },
        { { "--list-formats" },          CommandLine::Action::listFormats },
        { { "--list" },                  CommandLine::Action::listFormats },
    };

    for (const auto& [arguments, action] : information)
        EXPECT_EQ (CommandLine::parse (arguments, folder.get(), defaultJobs).action, action) << arguments.joinIntoString (" ");
}

TEST (Tlkconvert, UsageErrorsSayWhatIsWrongAndExitWithTwo)
{
    TemporaryFolder folder;
    const auto file = folder["a.wav"].getFullPathName();

    // Each message is compared with startsWith, so "-j-1" only has to begin with "option -j needs
    // a whole number". "--existing" followed by the file takes the file path as its value, which
    // is why that message ends with the path. The four --shard rows cover K of 0, K above N, a
    // missing "/N" and a non-numeric N.
    const std::pair<juce::StringArray, juce::String> cases[] = {
        { {},                                                "no files given" },
        { { "--bogus", file },                               "unknown option --bogus" },
        { { "--bogus=1", file },                             "unknown option --bogus" },
        { { "-x", file },                                    "unknown option -x" },
        { { "-nx", file },                                   "unknown option -x" },
        { { "--help=yes" },                                  "option --help takes no value" },
        { { "--dry-run=yes", file },                         "option --dry-run takes no value" },
        { { file, "-f" },                                    "option -f needs a value" },
        { { file, "--jobs" },                                "option --jobs needs a value" },
        { { "--output=", file },                             "option --output needs a value" },
        { { "-f", "17", file },                              "unknown format \"17\"" },
        { { "--format=16 bit wav", file },                   "unknown format \"16 bit wav\"" },
        { { "-j", "0", file },                               "option -j needs a whole number of at least 1, not \"0\"" },
        { { "--jobs=x", file },                              "option --jobs needs a whole number of at least 1, not \"x\"" },
        { { "-j-1", file },                                  "option -j needs a whole number" },
        { { "-j", "--5", file },                             "option -j needs a whole number of at least 1, not \"--5\"" },
        { { "-o", folder["missing"].getFullPathName(), file }, folder["missing"].getFullPathName() + " is not a folder" },
        { { "--existing=overwrite", file },                  "option --existing takes rename, skip or replace, not \"overwrite\"" },
        { { "--existing", file },                            "option --existing takes rename, skip or replace, not \"" + file },
        { { "--shard=0/3", file },                           "option --shard takes K/N" },
        { { "--shard=4/3", file },                           "option --shard takes K/N" },
        { { "--shard=2", file },                             "option --shard takes K/N" },
        { { "--shard", "1/x", file },                        "option --shard takes K/N" },
    };

    for (const auto& [arguments, message] : cases)
    {
        const auto result = runTool (arguments);
        // Every usage error exits with 2, the message is prefixed with "tlkconvert: ", and the
        // usage text is printed after it.
        EXPECT_EQ (result.exitCode, 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (result.output.startsWith ("tlkconvert: " + message)) << result.output;
        EXPECT_TRUE (result.output.contains ("Usage:")) << arguments.joinIntoString (" ");
    }

    // The folder must still be empty: even "-o missing" creates no folder, and a.wav was never
    // written, so no case touched the disk.
    EXPECT_EQ (folder.listNames(), juce::StringArray()) << "a usage error writes nothing";
}

TEST (Tlkconvert, InformationOptions)
{
    const auto formats = runTool ({ "--list-formats" });
    EXPECT_EQ (formats.exitCode, 0);
    // The format list prints one "index<TAB>name" line per format; 13 lines means indices 0 to 12,
    // which matches "-f12" in the parse table.
    const auto lines = juce::StringArray::fromLines (formats.output.trim());
    ASSERT_EQ (lines.size(), 13);
    EXPECT_EQ (lines[0], "0\t16 bit WAV");
    EXPECT_EQ (lines[12], "12\tFLAC (high compression)");

    const auto version = runTool ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.output.trim(), juce::String ("tlkconvert ") + JUCE_APPLICATION_VERSION_STRING);

    const auto help = runTool ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);

    // The help text must name each short and long spelling of every option, in exactly this "-x,
    // --long=VALUE" form.
    for (const auto option : { "-f, --format=FORMAT", "-o, --output=DIR", "-j, --jobs=N", "-n, --dry-run",
                                "--list-formats", "-h, --help", "--version" })
        EXPECT_TRUE (help.output.contains (option)) << option;
}

TEST (Tlkconvert, ADryRunNamesEveryOutputAsTheRunWritesThemAndWritesNothing)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;

    const auto out = folder["out"];
    out.createDirectory();
    // Taking out/a.flac in advance forces a.wav onto a numbered name; the dry run must also leave
    // this file's contents and time as they are.
    out.getChildFile ("a.flac").replaceWithText ("not to be replaced");
    folder["sub"].createDirectory();

    const auto a = writeSignal (folder["a.wav"], wav, { 44100.0, 2, 16, 4000, 1, {} });
    const auto b = writeSignal (folder["b.flac"], flac, { 48000.0, 1, 24, 3000, 2, {} });
    const auto subA = writeSignal (folder["sub"].getChildFile ("a.aiff"), aiff, { 44100.0, 2, 16, 2000, 3, {} });
    // Has a WAV extension but no valid header, so it is planned and then reported as failed rather
    // than skipped.
    folder["damaged.wav"].replaceWithText ("RIFF nonsense");

    // a.wav appears twice to trigger "given more than once"; notes.txt and missing.flac do not
    // exist, so one is rejected for its extension and the other for being absent.
    const juce::StringArray sources { a.getFullPathName(), b.getFullPathName(), folder["notes.txt"].getFullPathName(),
                                      subA.getFullPathName(), folder["damaged.wav"].getFullPathName(),
                                      a.getFullPathName(), folder["missing.flac"].getFullPathName() };
    juce::StringArray arguments { "-f", "FLAC (high compression)", "-o", out.getFullPathName(), "-j", "1" };
    arguments.addArray (sources);

    // Records every file and folder below the test folder, recursively, with its size and
    // modification time. Because folders are listed with their own times, creating and then
    // deleting a temporary file inside one would normally still change the snapshot.
    const auto listEverything = [&]
    {
        juce::StringArray entries;

        for (const auto& entry : juce::RangedDirectoryIterator (folder.get(), true, "*", juce::File::findFilesAndDirectories))
            entries.add (entry.getFile().getFullPathName() + " " + juce::String (entry.getFileSize())
                         + " " + juce::String (entry.getModificationTime().toMilliseconds()));

        // The iterator gives no fixed order, so sorting is what lets two snapshots be compared
        // with EXPECT_EQ.
        entries.sort (false);
        return entries;
    };

    const auto before = listEverything();
    // The dry-run flag goes first, and the real run below reuses the same arguments without it.
    const auto dryRun = runTool (concatenated ({ "--dry-run" }, arguments));
    EXPECT_EQ (listEverything(), before) << "a dry run writes nothing, not even a temporary file";

    const auto dryLines = juce::StringArray::fromLines (dryRun.output.trim());
    juce::StringArray planned, plannedOutputs, dryMessages;

    // A planned conversion prints as "source<TAB>output"; any other line is a message, since paths
    // in this test contain no tab.
    for (const auto& line : dryLines)
    {
        if (line.contains ("\t"))
        {
            planned.add (line);
            plannedOutputs.add (line.fromFirstOccurrenceOf ("\t", false, false));
        }
        else
        {
            dryMessages.add (line);
        }
    }

    // Exit code 1 signals that some files were skipped or failed; the dry run must already report
    // this the way the real run will.
    EXPECT_EQ (dryRun.exitCode, 1);
    // a.wav finds its planned a.flac taken, and does not take a (1).flac,
    // which the plan keeps for sub/a.aiff.
    EXPECT_EQ (planned, juce::StringArray (a.getFullPathName() + "\t" + out.getChildFile ("a (2).flac").getFullPathName(),
                                             b.getFullPathName() + "\t" + out.getChildFile ("b.flac").getFullPathName(),
                                             subA.getFullPathName() + "\t" + out.getChildFile ("a (1).flac").getFullPathName()))
        << dryRun.output;

    // Each problem is reported as "tlkconvert: <path>: skipped: ..." for files passed over and
    // "failed: ..." for files that could not be read.
    for (const auto& expected : { folder["notes.txt"].getFullPathName() + ": skipped: not a supported audio file extension",
                                  a.getFullPathName() + ": skipped: given more than once",
                                  folder["damaged.wav"].getFullPathName() + ": failed: not a readable WAV file",
                                  folder["missing.flac"].getFullPathName() + ": failed: the file does not exist" })
        EXPECT_TRUE (dryRun.output.contains ("tlkconvert: " + expected)) << expected << "\n" << dryRun.output;

    const auto realRun = runTool (arguments);
    const auto runLines = juce::StringArray::fromLines (realRun.output.trim());
    juce::StringArray written, runMessages;

    // In a real run, written outputs print as bare paths and every message starts with
    // "tlkconvert: ".
    for (const auto& line : runLines)
        (line.startsWith ("tlkconvert: ") ? runMessages : written).add (line);

    EXPECT_EQ (realRun.exitCode, dryRun.exitCode);
    // Written outputs must match the plan both as a set and in order, which means the parallel run
    // prints its outputs in source order.
    EXPECT_EQ (written, plannedOutputs) << realRun.output;
    // Messages are compared regardless of order, because only the order of outputs is fixed.
    runMessages.sort (false);
    dryMessages.sort (false);
    EXPECT_EQ (runMessages, dryMessages);

    for (const auto& output : plannedOutputs)
        EXPECT_EQ (probe (juce::File (output)).codec, "flac") << output;

    // With no -f, the default format 0 (16 bit WAV) is used, so b.flac maps to b.wav; a dry run in
    // which every file is readable exits with 0.
    const auto allReadable = runTool ({ "-n", "-o", out.getFullPathName(), b.getFullPathName() });
    EXPECT_EQ (allReadable.exitCode, 0) << allReadable.output;
    EXPECT_EQ (allReadable.output.trim(), b.getFullPathName() + "\t" + out.getChildFile ("b.wav").getFullPathName());
}

TEST (Tlkconvert, ConvertsABatchInParallelAndNamesEverySkippedOrFailedFile)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto out = folder["out"];
    out.createDirectory();

    // Two jobs make the five sources convert in parallel.
    juce::StringArray arguments { "-f", "24 bit WAV", "-o", out.getFullPathName(), "-j", "2" };

    // Each source gets a different length (20000 + i frames) and seed, so an output that came from
    // the wrong source, or was cut short, fails the frame check below.
    for (int i = 0; i < 5; ++i)
        arguments.add (writeSignal (folder["f" + juce::String (i) + ".flac"], flac,
                                    { 44100.0, 2, 16, 20000 + i, (juce::uint32) i, {} }).getFullPathName());

    folder["damaged.wav"].replaceWithText ("RIFF nonsense");
    arguments.add (folder["damaged.wav"].getFullPathName());
    arguments.add (folder["notes.txt"].getFullPathName());
    // SHOUT.WAV is never created, so it is the extension check with upper-case letters and the
    // missing-file path that are exercised; the assertion only requires the path to be named.
    arguments.add (folder["SHOUT.WAV"].getFullPathName());

    const auto result = runTool (arguments);
    EXPECT_EQ (result.exitCode, 1);

    for (const auto name : { "damaged.wav", "notes.txt", "SHOUT.WAV" })
        EXPECT_TRUE (result.output.contains (folder[name].getFullPathName() + ": ")) << result.output;

    for (int i = 0; i < 5; ++i)
    {
        const auto decoded = probe (out.getChildFile ("f" + juce::String (i) + ".wav"));
        EXPECT_EQ (decoded.bits, 24);
        EXPECT_EQ (decoded.frames, 20000 + i);
    }

    // Exactly five entries must remain in out: no partial or temporary files from the three bad
    // sources and no leftover from the parallel workers.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 5);
}

TEST (Tlkconvert, EveryFileConvertedExitsWithZeroAndNeverReplacesAFile)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto source = writeSignal (folder["song.wav"], wav, { 48000.0, 1, 16, 12000, 1, {} });

    // The second run finds song.flac already there and, in the default rename mode, writes song
    // (1).flac rather than replacing the first output.
    for (const auto expected : { "song.flac", "song (1).flac" })
    {
        const auto result = runTool ({ "-f", "12", "-o", folder.get().getFullPathName(), source.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (result.output.trim(), folder[expected].getFullPathName());
        // This mono source is expected to come out with two channels in format 12.
        EXPECT_EQ (probe (folder[expected]).channels, 2);
    }
}

TEST (Tlkconvert, FoldersAreWalkedAndMirroredWhileLooseFilesGoStraightIntoTheDestination)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();

    // Creates each parent folder before writing, so nested paths such as Drums/Kicks can be built
    // from a single string.
    const auto take = [&] (const juce::String& path)
    {
        const auto file = folder[path];
        file.getParentDirectory().createDirectory();
        return writeSignal (file, wav, { 8000.0, 1, 16, 800, 1, {} });
    };

    take ("Drums/Kicks/kick 10.wav");
    const auto kick2 = take ("Drums/Kicks/kick 2.wav");
    // Sits in a dot-named folder, which the walk is expected to pass over: no .cache output
    // appears in the expected list.
    take ("Drums/.cache/hidden.wav");
    take ("Drums/top.wav");
    const auto loose = take ("loose.wav");
    folder["Drums/notes.txt"].replaceWithText ("not audio");

    // kick2 is given both through its folder and on its own; the folder walk claims it, and the
    // explicit copy is reported as given twice.
    const juce::StringArray arguments { "-f", "10", "-o", out.getFullPathName(), folder["Drums"].getFullPathName(),
                                        loose.getFullPathName(), kick2.getFullPathName() };
    // Files inside a given folder keep their path under that folder's name (out/Drums/...), while
    // loose.wav goes straight into out. Within a folder the files are in natural order, so "kick
    // 2" comes before "kick 10".
    const juce::StringArray expected { out.getChildFile ("Drums/Kicks/kick 2.flac").getFullPathName(),
                                       out.getChildFile ("Drums/Kicks/kick 10.flac").getFullPathName(),
                                       out.getChildFile ("Drums/top.flac").getFullPathName(),
                                       out.getChildFile ("loose.flac").getFullPathName() };

    const auto dryRun = runTool (concatenated ({ "--dry-run" }, arguments));
    // A dry run must not even create the Drums mirror folders in out.
    EXPECT_TRUE (out.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty()) << "a dry run makes no folder";

    juce::StringArray planned;

    for (const auto& line : juce::StringArray::fromLines (dryRun.output.trim()))
        if (line.contains ("\t"))
            planned.add (line.fromFirstOccurrenceOf ("\t", false, false));

    EXPECT_EQ (planned, expected) << dryRun.output;

    const auto realRun = runTool (arguments);
    const auto lines = juce::StringArray::fromLines (realRun.output.trim());
    juce::StringArray written;

    for (const auto& line : lines)
        if (! line.startsWith ("tlkconvert: "))
            written.add (line);

    EXPECT_EQ (written, expected) << realRun.output;
    // The explicit kick2 reports the duplicate; this is a skip, not a second output.
    EXPECT_TRUE (realRun.output.contains (kick2.getFullPathName() + ": skipped: given more than once")) << realRun.output;
    EXPECT_EQ (realRun.exitCode, dryRun.exitCode);

    for (const auto& output : expected)
        EXPECT_EQ (probe (juce::File (output)).codec, "flac") << output;
}

TEST (Tlkconvert, ExistingOutputsAndShardsAreReadFromTheCommandLine)
{
    TemporaryFolder folder;

    // Each row holds the arguments, the expected existing-output mode, the shard and the number of
    // shards. Without --shard both numbers stay 0, and shard numbers are 1-based, so "1/1" is
    // valid while "0/3" is rejected elsewhere.
    const std::tuple<juce::StringArray, ExistingOutputs, int, int> cases[] = {
        { { "a.wav" },                                  ExistingOutputs::rename,  0, 0 },
        { { "--existing=skip", "a.wav" },               ExistingOutputs::skip,    0, 0 },
        { { "--existing", "replace", "a.wav" },         ExistingOutputs::replace, 0, 0 },
        { { "--ex=rename", "--shard=2/3", "a.wav" },    ExistingOutputs::rename,  2, 3 },
        { { "a.wav", "--shard", "1/1" },                ExistingOutputs::rename,  1, 1 },
    };

    for (const auto& [arguments, existing, shard, numShards] : cases)
    {
        const auto parsed = CommandLine::parse (arguments, folder.get(), 1);
        ASSERT_EQ (parsed.action, CommandLine::Action::convert) << parsed.error;
        EXPECT_EQ (parsed.existing, existing) << arguments.joinIntoString (" ");
        EXPECT_EQ (parsed.shard, shard) << arguments.joinIntoString (" ");
        EXPECT_EQ (parsed.numShards, numShards) << arguments.joinIntoString (" ");
    }
}

// Run again with --existing=skip, the converted files are named and left,
// and the run counts as a success; a dry run tells beforehand what each mode
// would do.
TEST (Tlkconvert, ExistingOutputsAreSkippedOrReplacedAndADryRunSaysWhich)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();
    const auto first = writeSignal (folder["first.wav"], wav, { 44100.0, 2, 16, 4000, 1, {} });
    const auto second = writeSignal (folder["second.wav"], wav, { 44100.0, 2, 16, 4000, 2, {} });

    // A first real run leaves out/first.flac in place, so each mode below has an existing output
    // to deal with.
    const auto once = runTool ({ "-f", "10", "-o", out.getFullPathName(), first.getFullPathName() });
    ASSERT_EQ (once.exitCode, 0) << once.output;
    const auto firstOutput = out.getChildFile ("first.flac");
    const auto secondOutput = out.getChildFile ("second.flac");
    // Saved so that a later skip can be shown to have left the file untouched rather than
    // rewritten it.
    const auto written = firstOutput.getLastModificationTime();

    const juce::StringArray both { "-f", "10", "-o", out.getFullPathName(), first.getFullPathName(), second.getFullPathName() };
    const auto line = [] (const juce::File& source, const juce::String& what) { return "tlkconvert: " + source.getFullPathName() + ": " + what; };

    struct Case { const char* mode; juce::StringArray planned; juce::String message; };

    // In rename mode first gets "first (1).flac" with no message; skip drops first from the plan
    // and says why; replace keeps the original name and warns that it would replace the file.
    const Case dryRuns[] = {
        { "rename",  { first.getFullPathName() + "\t" + out.getChildFile ("first (1).flac").getFullPathName(),
                       second.getFullPathName() + "\t" + secondOutput.getFullPathName() }, {} },
        { "skip",    { second.getFullPathName() + "\t" + secondOutput.getFullPathName() },
                     line (first, "skipped: " + firstOutput.getFullPathName() + " exists") },
        { "replace", { first.getFullPathName() + "\t" + firstOutput.getFullPathName(),
                       second.getFullPathName() + "\t" + secondOutput.getFullPathName() },
                     line (first, "would replace " + firstOutput.getFullPathName()) },
    };

    for (const auto& c : dryRuns)
    {
        SCOPED_TRACE (c.mode);
        const auto dryRun = runTool (concatenated ({ "-n", juce::String ("--existing=") + c.mode }, both));
        // All three modes exit with 0: a file skipped because its output exists counts as a
        // success, unlike the skips in the earlier batch.
        EXPECT_EQ (dryRun.exitCode, 0) << dryRun.output;

        juce::StringArray planned;

        for (const auto& printed : juce::StringArray::fromLines (dryRun.output.trim()))
            if (printed.contains ("\t"))
                planned.add (printed);

        EXPECT_EQ (planned, c.planned) << dryRun.output;
        // An empty expected message means the dry run must print no "tlkconvert: " line at all.
        EXPECT_TRUE (c.message.isEmpty() ? ! dryRun.output.contains ("tlkconvert: ") : dryRun.output.contains (c.message)) << dryRun.output;
    }

    // Only first.flac from the single real run may be present after the three dry runs.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "dry runs write nothing";

    // Resuming with skip converts second.wav and leaves first.flac alone.
    const auto resumed = runTool (concatenated ({ "--existing=skip" }, both));
    EXPECT_EQ (resumed.exitCode, 0) << resumed.output;
    EXPECT_TRUE (resumed.output.contains (line (first, "skipped: " + firstOutput.getFullPathName() + " exists"))) << resumed.output;
    EXPECT_TRUE (resumed.output.contains (secondOutput.getFullPathName())) << resumed.output;
    EXPECT_EQ (firstOutput.getLastModificationTime(), written) << "the skipped output is left as it was";
    EXPECT_EQ (probe (secondOutput).frames, 4000);
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

// A dry run and the run give each source an output of its own, also where
// one source's fallback name is another's planned one, and a destination
// inside a given folder is said once and not converted again.
TEST (Tlkconvert, EverySourceGetsAnOutputOfItsOwnAndTheDestinationIsNeverASource)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto in = folder["in"];
    in.createDirectory();
    const auto a = writeSignal (in.getChildFile ("a.flac"), flac, { 44100.0, 2, 16, 2000, 1, {} });
    // Its own output name, "a (1).flac", is exactly the first fallback for a.flac, which sets up
    // the clash below.
    const auto a1 = writeSignal (in.getChildFile ("a (1).wav"), wav, { 44100.0, 2, 16, 3000, 2, {} });

    // The output folder is the source folder, so a.flac's plain output name is its own source. One
    // job keeps the order fixed, and replace mode must still not write over a source.
    const juce::StringArray rivals { "-j", "1", "-f", "10", "--existing=replace", "-o", in.getFullPathName(),
                                     a.getFullPathName(), a1.getFullPathName() };
    const auto dryRun = runTool (concatenated ({ "-n" }, rivals));
    const auto realRun = runTool (rivals);
    ASSERT_EQ (realRun.exitCode, 0) << realRun.output;

    juce::StringArray planned;

    for (const auto& printed : juce::StringArray::fromLines (dryRun.output.trim()))
        if (printed.contains ("\t"))
            planned.add (printed.fromFirstOccurrenceOf ("\t", false, false));

    // a.flac cannot take a.flac (its own source) or a (1).flac (claimed by the other source), so
    // it moves on to a (2).flac. The frame counts checked below (2000 and 3000) show that each
    // output came from the right source.
    EXPECT_EQ (planned, juce::StringArray (in.getChildFile ("a (2).flac").getFullPathName(), in.getChildFile ("a (1).flac").getFullPathName()))
        << dryRun.output;
    EXPECT_TRUE (realRun.output.contains (planned[0]) && realRun.output.contains (planned[1])) << realRun.output;
    EXPECT_EQ (probe (in.getChildFile ("a (2).flac")).frames, 2000);
    EXPECT_EQ (probe (in.getChildFile ("a (1).flac")).frames, 3000);
    EXPECT_EQ (probe (a).frames, 2000) << "the source is still there";

    const auto out = in.getChildFile ("out");
    out.createDirectory();
    // out is inside in, so walking in would find out and whatever earlier runs put there. Format 0
    // writes WAV files.
    const juce::StringArray intoItsOwnFolder { "-f", "0", "--existing=replace", "-o", out.getFullPathName(), in.getFullPathName() };
    const auto note = "tlkconvert: out is inside in: its files are not converted again";

    // On the first pass out is still empty, so no note is expected; on the second, the first run's
    // outputs are there and the note must be printed exactly once.
    for (int run = 0; run < 2; ++run)
    {
        const auto result = runTool (intoItsOwnFolder);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (result.output.contains (note), run > 0) << result.output;
        EXPECT_EQ (result.output.indexOf (note), result.output.lastIndexOf (note)) << "said once";
    }

    // No out/in/out folder may appear: the second run did not convert the first run's outputs a
    // second time.
    EXPECT_FALSE (out.getChildFile ("in/out").exists()) << "the first run's outputs are not converted again";
    // Four entries come from the four sources in "in" (two original, two from the earlier run),
    // and the second run replaced them in place rather than adding numbered copies.
    EXPECT_EQ (out.getChildFile ("in").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4)
        << "the second run replaced the first run's four outputs";
}

// Overs in a float source are clipped, as the output cannot hold them, and
// reported; the file still counts as converted.
TEST (Tlkconvert, OversOfAFloatSourceAreClippedCountedAndReportedWithoutFailingTheFile)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();

    // At 48 kHz, 24000 frames are half a second, long enough for many 1 kHz cycles.
    constexpr int frames = 24000;
    const auto sine = [] (double amplitude, int frame)
    {
        // A 1 kHz sine sampled at 48 kHz, so each cycle spans 48 samples and reaches the given
        // amplitude at its peaks.
        return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * frame / 48000.0));
    };

    struct Case { const char* name; std::vector<double> amplitudes; bool reported; };

    // Full scale itself is no over, and an integer source cannot go past it.
    const Case cases[] = {
        { "loud.wav",      { 1.5, 0.5 }, true },
        { "loud mono.wav", { 1.5 },      true },
        { "full.wav",      { 1.0, 1.0 }, false },
    };

    juce::StringArray arguments { "-f", "0", "-o", out.getFullPathName() };
    std::vector<std::vector<std::vector<float>>> written;

    for (const auto& c : cases)
    {
        // 32-bit WAV data written from float arrays, so values beyond ±1.0 survive in the source;
        // the output is format 0 (16 bit WAV).
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (folder[c.name]), 48000.0,
                                                                              (unsigned int) c.amplitudes.size(), 32, {}, 0));
        std::vector<std::vector<float>> channels;
        std::vector<const float*> pointers;

        for (const auto amplitude : c.amplitudes)
        {
            channels.emplace_back();

            for (int frame = 0; frame < frames; ++frame)
                channels.back().push_back (sine (amplitude, frame));

            pointers.push_back (channels.back().data());
        }

        // The channels are kept in written so the over count and the sign of each sample can be
        // checked against the decoded output.
        ASSERT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), frames));
        written.push_back (channels);
        arguments.add (folder[c.name].getFullPathName());
    }

    // A 24-bit integer source cannot exceed full scale, so it must convert without a clipping
    // report.
    arguments.add (writeSignal (folder["deep.wav"], wav, { 48000.0, 2, 24, frames, 3, {} }).getFullPathName());

    const auto result = runTool (arguments);
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (result.output.contains (folder["deep.wav"].getFullPathName() + ": clipped")) << result.output;

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        int overs = 0;

        // An over is counted only when the magnitude is strictly greater than 1.0, so full.wav,
        // whose sine peaks at exactly 1.0, counts 0.
        for (const auto& channel : written[i])
            overs += (int) std::count_if (channel.begin(), channel.end(), [] (float value) { return std::abs (value) > 1.0f; });

        // The peak follows from the largest amplitude: 20 × log10(1.5) ≈ 3.52, printed as +3.5
        // dBFS for both loud files.
        const auto line = "tlkconvert: " + folder[c.name].getFullPathName() + ": clipped " + juce::String (overs)
                          + " samples (peak +3.5 dBFS)";
        EXPECT_EQ (result.output.contains (line), c.reported) << line << "\n" << result.output;
        EXPECT_EQ (result.output.contains (folder[c.name].getFullPathName() + ": clipped"), c.reported) << result.output;

        // Clipped to full scale, never wrapped around, in a complete file.
        const auto output = out.getChildFile (c.name);
        // Two values per frame are expected even for the mono source, so the format 0 output
        // carries two channels, and only the first is checked.
        const auto samples = decodeWithFfmpeg (output);
        ASSERT_EQ (samples.size(), (size_t) frames * 2);

        for (int frame = 0; frame < frames; ++frame)
        {
            const auto source = written[i][0][(size_t) frame];

            if (std::abs (source) > 1.0f)
            {
                // The decoded 16-bit values arrive scaled to 32 bits: positive full scale 32767
                // shifted left by 16 equals INT32_MAX − 0xffff, and negative full scale −32768
                // shifted equals INT32_MIN. A wrapped sample would land far from either.
                ASSERT_EQ (samples[(size_t) frame * 2], source > 0.0f ? std::numeric_limits<juce::int32>::max() - 0xffff
                                                                      : std::numeric_limits<juce::int32>::min()) << frame;
            }
        }
    }
}
