/*
 * Tests output planning and what a conversion run does with outputs that already exist. OutputPlan
 * names every source's output from the source list alone and spreads the sources over shards.
 * ConversionRun is driven through runWith with two jobs in each ExistingOutputs mode. The largest
 * test builds awkward layouts (links, names that differ only in case, a destination inside the
 * sources, very long names), lists sources as the tool does, runs, then checks that no source
 * changed and that each source's conversion is on disk exactly once, told apart by frame count.
 * NameComparison is asked whether a folder ignores case.
 */
#include "catalogue/path_listing.h"
#include "conversion/conversion_run.h"
#include "conversion/destination_in_sources.h"
#include "conversion/name_comparison.h"
#include "conversion/output_plan.h"
#include "platform/files.h"
#include "support/audio_fixtures.h"
#include "support/system.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>
#include <set>

using namespace testing_support;

namespace
{
    // Row 10 is FLAC (low compression), row 0 is 16-bit WAV and row 4 is 128kbps MP3.
    constexpr int flacRow = 10;
    constexpr int wav16Row = 0;
    constexpr int mp3Row = 4;

    RunSource source (const juce::File& file, const juce::StringArray& subfolder = {})
    {
        // Every source made here is typed WAV, whatever its extension.
        return { file, FileType::wav, subfolder };
    }

    std::vector<RunOutcome> runWith (const std::vector<RunSource>& sources, const juce::File& folder, int formatIndex,
                                     ExistingOutputs existing)
    {
        const AudioFormats formats;
        // Sized to the sources and filled by each outcome's index; the mutex guards it because the
        // callback may come from more than one job.
        std::vector<RunOutcome> outcomes (sources.size());
        std::mutex lock;
        ConversionRun::Settings settings;
        settings.folder = folder;
        settings.formatIndex = formatIndex;
        settings.jobs = 2;
        settings.existing = existing;

        ConversionRun run (formats, sources, settings, [&] (const RunOutcome& outcome)
        {
            const std::lock_guard<std::mutex> guard (lock);
            outcomes[(size_t) outcome.index] = outcome;
        });

        run.start();
        // Waits before returning, so no callback can still reach outcomes or lock, which are
        // locals.
        run.waitUntilFinished();
        return outcomes;
    }
}

TEST (OutputPlan, NamesComeFromTheListAloneInListOrder)
{
    TemporaryFolder folder;
    const auto out = folder["out"];
    out.createDirectory();
    // The plan ignores this file when naming, but findExisting reports it below.
    out.getChildFile ("k1.flac").replaceWithText ("a file the plan does not look at");

    const auto& flac = *OutputChoices::find (flacRow);
    const OutputPlan plan ({ source (folder["A/k1.wav"]),
                             source (folder["B/k1.aiff"]),
                             source (folder["C/k1 (1).wav"]),
                             source (folder["D/k1.wav"], { "Drums" }),
                             source (folder["E/k1.wav"], { "Drums" }),
                             source (folder["F/k1.wav"], { "..", "Drums" }) },
                           flac, out);

    // A/k1.wav gets k1.flac. B/k1.aiff has the same stem and gets k1 (1).flac. C's "k1 (1)" then
    // finds k1 (1).flac taken and becomes k1 (1) (1).flac. D and E go under Drums as k1 and k1
    // (1). F's subfolder {"..", "Drums"} also lands in Drums, not above out, and gets (2).
    const juce::StringArray expected { "k1.flac", "k1 (1).flac", "k1 (1) (1).flac",
                                       "Drums/k1.flac", "Drums/k1 (1).flac", "Drums/k1 (2).flac" };

    ASSERT_EQ (plan.size(), expected.size());

    for (int i = 0; i < plan.size(); ++i)
        EXPECT_EQ (plan.getOutput (i), out.getChildFile (expected[i])) << i;

    // Only source 0's planned output, k1.flac, is already on disk.
    EXPECT_EQ (plan.findExisting(), std::vector<int> { 0 });
}

// Every source is in one shard; sources that want one name share a shard;
// and the shards do not depend on where the destination is mounted.
TEST (OutputPlan, ShardsKeepRivalsTogetherWhereverTheDestinationIs)
{
    TemporaryFolder folder;
    const auto& flac = *OutputChoices::find (flacRow);
    std::vector<RunSource> sources;

    // Twenty stems in each of three formats. i % 20 % 3 picks the set from the stem alone, so take
    // i, take i + 20 and take i + 40 all want one output name. For example, i 5 and i 25 are take
    // 5.wav and take 5.aiff, both in Set 2.
    for (int i = 0; i < 60; ++i)
        sources.push_back (source (folder["in/take " + juce::String (i % 20) + "." + (i < 20 ? "wav" : i < 40 ? "aiff" : "flac")],
                                   { "Set " + juce::String (i % 20 % 3) }));

    const OutputPlan here (sources, flac, folder["here/out"]);
    const OutputPlan there (sources, flac, folder["mounted/elsewhere/out"]);
    constexpr int numShards = 4;
    std::set<int> used;

    for (int i = 0; i < here.size(); ++i)
    {
        // Shard numbers run from 1 to numShards.
        const auto shard = here.getShard (i, numShards);
        EXPECT_GE (shard, 1);
        EXPECT_LE (shard, numShards);
        EXPECT_EQ (there.getShard (i, numShards), shard) << i;
        // Index i % 20 is the WAV take of the same stem, so all rivals for a name must share its
        // shard.
        EXPECT_EQ (here.getShard (i % 20, numShards), shard) << "take " << i % 20 << " in every format";
        used.insert (shard);
    }

    EXPECT_EQ ((int) used.size(), numShards) << "the work is spread over every shard";
}

// What each mode does with an output that exists, and the things a replace
// never replaces: one of the run's sources, a folder, a read-only file.
TEST (ExistingOutputs, EachModeTreatsWhatIsThereAsItSays)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto spoiled = folder["spoiled.wav"];
    const auto locked = folder["locked.wav"];
    const auto folderNamed = folder["folder.wav"];
    writeSignal (spoiled, wav, { 44100.0, 2, 16, 3000, 1, {} });
    writeSignal (locked, wav, { 44100.0, 2, 16, 3000, 2, {} });
    writeSignal (folderNamed, wav, { 44100.0, 2, 16, 3000, 3, {} });

    struct Case
    {
        ExistingOutputs mode;
        const char* name;
        // For spoiled, locked and folder in turn: converted, skipped, failure part, written as
        struct Expect { bool converted; bool skipped; const char* failurePart; const char* writtenAs; } expect[3];
    };

    // Rename numbers all three outputs. Skip leaves all three alone. Replace overwrites the plain
    // file, fails on the read-only one and writes the folder's source under the next free name.
    const Case cases[] = {
        { ExistingOutputs::rename,  "rename",  { { true,  false, "",             "spoiled (1).flac" },
                                                 { true,  false, "",             "locked (1).flac" },
                                                 { true,  false, "",             "folder (1).flac" } } },
        { ExistingOutputs::skip,    "skip",    { { false, true,  "",             "spoiled.flac" },
                                                 { false, true,  "",             "locked.flac" },
                                                 { false, true,  "",             "folder.flac" } } },
        { ExistingOutputs::replace, "replace", { { true,  false, "",             "spoiled.flac" },
                                                 { false, false, "is read-only", "" },
                                                 { true,  false, "",             "folder (1).flac" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = folder[juce::String ("out-") + c.name];
        out.createDirectory();
        // Three kinds of output already in place: a plain file, a read-only file and a folder with
        // something inside it.
        out.getChildFile ("spoiled.flac").replaceWithText ("half a file that a crash left");
        out.getChildFile ("locked.flac").replaceWithText ("the user's read-only file");
        out.getChildFile ("locked.flac").setReadOnly (true);
        out.getChildFile ("folder.flac").createDirectory();
        out.getChildFile ("folder.flac/inside.txt").replaceWithText ("kept");

        const auto outcomes = runWith ({ source (spoiled), source (locked), source (folderNamed) }, out, flacRow, c.mode);

        for (size_t i = 0; i < 3; ++i)
        {
            const auto& expected = c.expect[i];
            const auto& outcome = outcomes[i];
            SCOPED_TRACE (outcome.source.getFileName());
            EXPECT_EQ (outcome.converted, expected.converted) << outcome.failure;
            EXPECT_EQ (outcome.skipped, expected.skipped);
            EXPECT_TRUE (outcome.failure.contains (expected.failurePart)) << outcome.failure;

            if (juce::String (expected.writtenAs).isNotEmpty())
            {
                EXPECT_EQ (outcome.output, out.getChildFile (expected.writtenAs));
            }

            if (expected.converted)
            {
                // A converted output must hold all 3000 frames of its source.
                EXPECT_EQ (probe (outcome.output).frames, 3000);
            }
        }

        EXPECT_EQ (out.getChildFile ("locked.flac").loadFileAsString(), "the user's read-only file");
        EXPECT_EQ (out.getChildFile ("folder.flac/inside.txt").loadFileAsString(), "kept");
        // Only replace may overwrite the spoiled file.
        EXPECT_EQ (out.getChildFile ("spoiled.flac").loadFileAsString() == "half a file that a crash left",
                   c.mode != ExistingOutputs::replace);
        // Under replace, the folder's source is written elsewhere with a note saying why.
        EXPECT_EQ (outcomes[2].note.contains ("is not a regular file"), c.mode == ExistingOutputs::replace) << outcomes[2].note;
        out.getChildFile ("locked.flac").setReadOnly (false);
    }
}

// A 16-bit WAV converted to 16-bit WAV in its own folder would replace
// itself: it takes the next free name, and the note says why.
TEST (ExistingOutputs, AReplaceNeverReplacesOneOfTheSources)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto take = writeSignal (folder["take.wav"], wav, { 44100.0, 2, 16, 3000, 1, {} });
    juce::MemoryBlock before;
    take.loadFileAsData (before);

    // The destination is the source's own folder, and row 0 keeps the .wav extension, so the
    // planned output is the source itself.
    const auto outcomes = runWith ({ source (take) }, folder.get(), wav16Row, ExistingOutputs::replace);

    ASSERT_TRUE (outcomes[0].converted) << outcomes[0].failure;
    EXPECT_EQ (outcomes[0].output, folder["take (1).wav"]);
    EXPECT_EQ (outcomes[0].note, "written as " + folder["take (1).wav"].getFullPathName() + ": "
                                     + take.getFullPathName() + " is one of the sources");

    juce::MemoryBlock after;
    take.loadFileAsData (after);
    EXPECT_EQ (after, before) << "the source is untouched";
}

namespace
{
    /** The files a set-up makes: sources given as paths (files or folders,
        as a user drops them) and where the run writes. */
    struct Layout
    {
        juce::StringArray given;
        juce::File destination;
    };

    // Lists each given path with PathListing and makes a RunSource from every found file.
    // DestinationInSources::leaveOut then filters the list against the destination, and its notes
    // go back through the notes argument.
    std::vector<RunSource> listAsTheToolDoes (const Layout& layout, juce::StringArray& notes)
    {
        const AudioFormats formats;
        std::vector<RunSource> sources;

        for (const auto& path : layout.given)
            PathListing::list (juce::File (path), formats,
                               [&] (const FoundFile& found)
                               {
                                   sources.push_back (makeRunSource (formats, found.file, found.subfolder));
                                   return true;
                               },
                               [] (const juce::String&) {});

        auto sorted = DestinationInSources::leaveOut (std::move (sources), layout.destination);
        notes = sorted.notes;
        return sorted.kept;
    }

    /** Every audio file under the folder, links not followed, so that each
        file is met under one name at least. */
    juce::Array<juce::File> everyFileBelow (const juce::File& folder)
    {
        juce::Array<juce::File> files;

        // Recursive, files only, hidden files skipped and symbolic links not followed.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                                juce::File::FollowSymlinks::no))
            files.add (entry.getFile());

        return files;
    }

    juce::File writeTake (const juce::File& file, juce::int64 frames)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::AudioFormat& format = file.hasFileExtension ("aiff") ? (juce::AudioFormat&) aiff
                                  : file.hasFileExtension ("flac") ? (juce::AudioFormat&) flac
                                  : (juce::AudioFormat&) wav;
        // Each take's frame count differs from every other, which is how its conversion is
        // recognised later.
        return writeSignal (file, format, { 44100.0, 2, 16, frames, (juce::uint32) frames, {} });
    }
}

// Whatever the paths look like, in every mode: no source is ever written
// over, and every source's conversion is on disk exactly once. Each source
// has a length of its own, which tells its conversion from every other.
TEST (ExistingOutputs, NoModeLosesASourceOrAConversionWhateverLeadsToThem)
{
    struct Case
    {
        const char* setup;
        ExistingOutputs mode;
        int formatIndex;
        bool needsLinks;
        int runs;
        std::function<Layout (const juce::File&)> makeFiles;
    };

    const auto inPlaceThroughALink = [] (const juce::File& root) -> Layout
    {
        writeTake (root.getChildFile ("in/a.wav"), 1100);
        // The destination is a link to in, so through it the output a.wav is the source itself.
        EXPECT_TRUE (root.getChildFile ("in").createSymbolicLink (root.getChildFile ("link"), false));
        return { { root.getChildFile ("in/a.wav").getFullPathName() }, root.getChildFile ("link") };
    };

    const auto mirroredFolderIsALinkIntoTheSources = [] (const juce::File& root) -> Layout
    {
        writeTake (root.getChildFile ("lib/Drums/k.wav"), 1200);
        writeTake (root.getChildFile ("lib/Drums/s.wav"), 1300);
        root.getChildFile ("out").createDirectory();
        // out/lib is a link back to lib, so mirroring lib's subfolders into out would write
        // through the link into the sources.
        EXPECT_TRUE (root.getChildFile ("lib").createSymbolicLink (root.getChildFile ("out/lib"), false));
        return { { root.getChildFile ("lib").getFullPathName() }, root.getChildFile ("out") };
    };

    const auto sourceFolderInAnotherCase = [] (const juce::File& root) -> Layout
    {
        writeTake (root.getChildFile ("in/a.wav"), 1400);

        // Where case counts, the other spelling is another, empty folder.
        if (! root.getChildFile ("IN").isDirectory())
            root.getChildFile ("IN").createDirectory();

        return { { root.getChildFile ("in/a.wav").getFullPathName() }, root.getChildFile ("IN") };
    };

    const auto outputIsAHardLinkToTheSource = [] (const juce::File& root) -> Layout
    {
        const auto source = writeTake (root.getChildFile ("in/a.wav"), 1500);
        root.getChildFile ("out").createDirectory();
        // out/a.wav is the source under a second name, so writing over it in place would change
        // the source.
        EXPECT_TRUE (makeHardLink (source, root.getChildFile ("out/a.wav")));
        return { { source.getFullPathName() }, root.getChildFile ("out") };
    };

    const auto rivalTakesTheFallbackName = [] (const juce::File& root) -> Layout
    {
        // Converted to FLAC in their own folder, a.flac would replace itself and falls back to a
        // (1).flac, the name that a (1).wav wants too.
        const auto a = writeTake (root.getChildFile ("in/a.flac"), 1600);
        const auto a1 = writeTake (root.getChildFile ("in/a (1).wav"), 1700);
        return { { a.getFullPathName(), a1.getFullPathName() }, root.getChildFile ("in") };
    };

    const auto namesDifferOnlyInCase = [] (const juce::File& root) -> Layout
    {
        // As 16-bit WAV, both want Kick.wav or kick.wav, which are one name where case is ignored.
        const auto upper = writeTake (root.getChildFile ("in/Kick.wav"), 1800);
        const auto lower = writeTake (root.getChildFile ("in/kick.aiff"), 1900);
        root.getChildFile ("out").createDirectory();
        return { { upper.getFullPathName(), lower.getFullPathName() }, root.getChildFile ("out") };
    };

    const auto destinationInsideTheSourceFolder = [] (const juce::File& root) -> Layout
    {
        writeTake (root.getChildFile ("in/a.wav"), 2000);
        writeTake (root.getChildFile ("in/sub/b.wav"), 2100);
        root.getChildFile ("in/out").createDirectory();
        // Only this layout runs twice. The second listing of in also meets the first run's outputs
        // under in/out, which must not be converted again.
        return { { root.getChildFile ("in").getFullPathName() }, root.getChildFile ("in/out") };
    };

    const auto nameNearTheLimit = [] (const juce::File& root) -> Layout
    {
        // 246 n's plus ".wav" is 250 bytes; as FLAC it is 251, and a numbered MP3 name such as
        // "... (1).mp3" is 254.
        const auto source = writeTake (root.getChildFile ("in/" + juce::String::repeatedString ("n", 246) + ".wav"), 2200);
        root.getChildFile ("out").createDirectory();
        return { { source.getFullPathName() }, root.getChildFile ("out") };
    };

    const auto linkThatLeadsNowhereAtTheOutput = [] (const juce::File& root) -> Layout
    {
        const auto source = writeTake (root.getChildFile ("in/a.wav"), 2300);
        root.getChildFile ("out").createDirectory();
        // A link to a path that does not exist sits where the FLAC output would go.
        EXPECT_TRUE (root.getChildFile ("nowhere").createSymbolicLink (root.getChildFile ("out/a.flac"), false));
        return { { source.getFullPathName() }, root.getChildFile ("out") };
    };

    using Mode = ExistingOutputs;
    const Case cases[] = {
        { "a link to the source folder as destination",  Mode::replace, wav16Row, true,  1, inPlaceThroughALink },
        { "a mirrored subfolder linked into the sources", Mode::replace, wav16Row, true,  1, mirroredFolderIsALinkIntoTheSources },
        { "the source folder spelled in another case",   Mode::replace, wav16Row, false, 1, sourceFolderInAnotherCase },
        { "an output that is a hard link to the source", Mode::replace, wav16Row, false, 1, outputIsAHardLinkToTheSource },
        { "a rival for the fallback name",               Mode::replace, flacRow,  false, 1, rivalTakesTheFallbackName },
        { "a rival for the fallback name",               Mode::rename,  flacRow,  false, 1, rivalTakesTheFallbackName },
        { "names that differ only in case",              Mode::replace, wav16Row, false, 1, namesDifferOnlyInCase },
        { "names that differ only in case",              Mode::skip,    wav16Row, false, 1, namesDifferOnlyInCase },
        { "names that differ only in case",              Mode::rename,  wav16Row, false, 1, namesDifferOnlyInCase },
        { "the destination inside the source folder",    Mode::replace, wav16Row, false, 2, destinationInsideTheSourceFolder },
        { "the destination inside the source folder",    Mode::skip,    wav16Row, false, 2, destinationInsideTheSourceFolder },
        { "a link that leads nowhere at the output",     Mode::replace, flacRow,  true,  1, linkThatLeadsNowhereAtTheOutput },
        { "a 250-byte name",                             Mode::replace, flacRow,  false, 1, nameNearTheLimit },
        { "a 250-byte name",                             Mode::rename,  mp3Row,   false, 1, nameNearTheLimit },
    };

    const AudioFormats formats;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.setup) + ", " + (c.mode == Mode::replace ? "replace" : c.mode == Mode::skip ? "skip" : "rename"));
        TemporaryFolder folder;

        // Layouts that need links are skipped, with a printed note, where links cannot be made.
        if (c.needsLinks && ! folder.get().createSymbolicLink (folder["probe"], false))
        {
            std::cout << "this system does not let the test make links: " << c.setup << " is not tried\n";
            continue;
        }

        // The probe is removed so it is not among the files counted below.
        folder["probe"].deleteFile();

        if (c.formatIndex == mp3Row && ! formats.hasMp3Encoder())
        {
            std::cout << "no MP3 encoder: " << c.setup << " is not tried in MP3\n";
            continue;
        }

        const auto layout = c.makeFiles (folder.get());

        // Every source, and its bytes, before any run.
        std::map<juce::String, juce::MemoryBlock> sourceBytes;
        std::map<juce::String, juce::int64> sourceFrames;
        juce::StringArray notes;

        for (const auto& source : listAsTheToolDoes (layout, notes))
        {
            source.file.loadFileAsData (sourceBytes[source.file.getFullPathName()]);
            // Each source's length is noted by path before any run.
            sourceFrames[source.file.getFullPathName()] = formats.readProperties (source.file, source.type).lengthInSamples;
        }

        for (int run = 0; run < c.runs; ++run)
        {
            const auto sources = listAsTheToolDoes (layout, notes);
            EXPECT_EQ (sources.size(), sourceBytes.size()) << "run " << run + 1 << " lists the same sources";

            for (const auto& outcome : runWith (sources, layout.destination, c.formatIndex, c.mode))
            {
                // Every source must end converted or skipped, never failed.
                EXPECT_TRUE (outcome.converted || outcome.skipped) << outcome.source.getFullPathName() << ": " << outcome.failure;

                if (outcome.note.isNotEmpty())
                {
                    // Any note must start with the place the output was really written.
                    EXPECT_TRUE (outcome.note.startsWith ("written as " + outcome.output.getFullPathName() + ": ")) << outcome.note;
                }
            }

            if (run > 0)
            {
                // By the second listing, exactly one note is expected.
                EXPECT_EQ (notes.size(), 1);
            }
        }

        std::vector<PlatformFiles::FileIdentity> sourceIdentities;

        for (const auto& [path, bytes] : sourceBytes)
        {
            juce::MemoryBlock now;
            juce::File (path).loadFileAsData (now);
            EXPECT_EQ (now, bytes) << path << " is untouched";
            // Identities rather than paths, so a source met through a link or a hard link is still
            // known as a source.
            sourceIdentities.push_back (PlatformFiles::identify (juce::File (path)));
        }

        std::map<juce::int64, int> conversionsOfLength;

        for (const auto& file : everyFileBelow (folder.get()))
        {
            // No ".part" file may be left anywhere.
            EXPECT_FALSE (file.getFileName().endsWith (".part")) << file.getFullPathName();
            const auto identity = PlatformFiles::identify (file);
            const auto isASource = std::any_of (sourceIdentities.begin(), sourceIdentities.end(),
                                                [&] (const auto& source) { return source.isSameAs (identity); });

            // Counts every audio file that is not a source by its length. Each source's length
            // must then appear exactly once: its conversion neither lost nor made twice.
            if (! isASource && formats.isAccepted (file.getFullPathName()))
                ++conversionsOfLength[formats.readProperties (file, formats.getFileType (file.getFullPathName())).lengthInSamples];
        }

        for (const auto& [path, frames] : sourceFrames)
            EXPECT_EQ (conversionsOfLength[frames], 1) << "conversions of " << path;
    }
}

// The plan gives each source a name of its own; a second claim of one name
// would lose a conversion, and fails the source instead.
TEST (ExistingOutputs, ANameClaimedTwiceFailsTheSourceInsteadOfSharingTheOutput)
{
    TemporaryFolder folder;
    const std::vector<RunSource> sources { source (folder["a.wav"]) };
    const OutputPlan plan (sources, *OutputChoices::find (flacRow), folder["out"]);

    for (const auto mode : { ExistingOutputs::skip, ExistingOutputs::replace })
    {
        OutputNames names (plan.getNameComparison());
        OutputNaming naming (sources, plan, mode, names);
        // The planned name is claimed first, so deciding for source 0 meets a name already taken.
        ASSERT_TRUE (names.claimExactly (plan.getOutput (0)));

        const auto decision = naming.decide (0, plan.getOutput (0));
        EXPECT_EQ (decision.action, NamingDecision::Action::fail);
        EXPECT_EQ (decision.reason, "the run planned " + plan.getOutput (0).getFullPathName() + " for another source too");
    }
}

// Whether a folder tells names apart by case is asked of the folder, and
// gets the same answer however the folder is asked: by a name it holds, by
// a name made for the purpose in an empty folder, or for a folder not made
// yet, through the one above it.
TEST (NameComparison, AFolderIsAskedHowItComparesNamesAndKeysFollowTheAnswer)
{
    TemporaryFolder folder;
    folder["Held/Kick.wav"].create();
    folder["Empty"].createDirectory();
    // The folder ignores case if KICK.WAV resolves to the existing Kick.wav.
    const auto ignoresCase = PlatformFiles::identify (folder["Held/KICK.WAV"]).exists();

    const NameComparison comparison (folder.get());

    // Asked through a folder that holds a name, an empty folder and a folder not made yet.
    for (const auto& asked : { folder["Held"], folder["Empty"], folder["Not made/Deeper"] })
        EXPECT_EQ (comparison.ignoresCase (asked), ignoresCase) << asked.getFullPathName();

    // Asking the empty folder must not leave behind the name it made.
    EXPECT_EQ (folder["Empty"].getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "the name made to ask is removed";

    EXPECT_EQ (comparison.keyOf (folder["Held/Kick.wav"]) == comparison.keyOf (folder["held/KICK.wav"]), ignoresCase);
    EXPECT_NE (comparison.keyOf (folder["Held/Kick.wav"]), comparison.keyOf (folder["Held/Kick (1).wav"]));
    // The key is relative to the folder the comparison was made for, and lowercased only where
    // case is ignored.
    EXPECT_EQ (comparison.relativeKeyOf (folder["Held/Kick.wav"]), ignoresCase ? "held/kick.wav" : "Held/Kick.wav");
    EXPECT_NE (NameComparison().keyOf (folder["Held/Kick.wav"]), NameComparison().keyOf (folder["held/kick.wav"]))
        << "a comparison that asks nothing compares exactly";
}
