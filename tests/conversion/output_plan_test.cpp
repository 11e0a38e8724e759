#include "conversion/conversion_run.h"
#include "conversion/output_plan.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

using namespace testing_support;

namespace
{
    constexpr int flacRow = 10;
    constexpr int wav16Row = 0;

    RunSource source (const juce::File& file, const juce::StringArray& subfolder = {})
    {
        return { file, FileType::wav, subfolder };
    }

    std::vector<RunOutcome> runWith (const std::vector<RunSource>& sources, const juce::File& folder, int formatIndex,
                                     ExistingOutputs existing)
    {
        const AudioFormats formats;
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
        run.waitUntilFinished();
        return outcomes;
    }
}

TEST (OutputPlan, NamesComeFromTheListAloneInListOrder)
{
    TemporaryFolder folder;
    const auto out = folder["out"];
    out.createDirectory();
    out.getChildFile ("k1.flac").replaceWithText ("a file the plan does not look at");

    const auto& flac = *OutputChoices::find (flacRow);
    const OutputPlan plan ({ source (folder["A/k1.wav"]),
                             source (folder["B/k1.aiff"]),
                             source (folder["C/k1 (1).wav"]),
                             source (folder["D/k1.wav"], { "Drums" }),
                             source (folder["E/k1.wav"], { "Drums" }),
                             source (folder["F/k1.wav"], { "..", "Drums" }) },
                           flac, out);

    const juce::StringArray expected { "k1.flac", "k1 (1).flac", "k1 (1) (1).flac",
                                       "Drums/k1.flac", "Drums/k1 (1).flac", "Drums/k1 (2).flac" };

    ASSERT_EQ (plan.size(), expected.size());

    for (int i = 0; i < plan.size(); ++i)
        EXPECT_EQ (plan.getOutput (i), out.getChildFile (expected[i])) << i;

    EXPECT_EQ (plan.findExisting(), std::vector<int> { 0 });
}

// Every source is in one shard; sources that want one name share a shard;
// and the shards do not depend on where the destination is mounted.
TEST (OutputPlan, ShardsKeepRivalsTogetherWhereverTheDestinationIs)
{
    TemporaryFolder folder;
    const auto& flac = *OutputChoices::find (flacRow);
    std::vector<RunSource> sources;

    for (int i = 0; i < 60; ++i)
        sources.push_back (source (folder["in/take " + juce::String (i % 20) + "." + (i < 20 ? "wav" : i < 40 ? "aiff" : "flac")],
                                   { "Set " + juce::String (i % 20 % 3) }));

    const OutputPlan here (sources, flac, folder["here/out"]);
    const OutputPlan there (sources, flac, folder["mounted/elsewhere/out"]);
    constexpr int numShards = 4;
    std::set<int> used;

    for (int i = 0; i < here.size(); ++i)
    {
        const auto shard = here.getShard (i, numShards);
        EXPECT_GE (shard, 1);
        EXPECT_LE (shard, numShards);
        EXPECT_EQ (there.getShard (i, numShards), shard) << i;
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
                EXPECT_EQ (probe (outcome.output).frames, 3000);
            }
        }

        EXPECT_EQ (out.getChildFile ("locked.flac").loadFileAsString(), "the user's read-only file");
        EXPECT_EQ (out.getChildFile ("folder.flac/inside.txt").loadFileAsString(), "kept");
        EXPECT_EQ (out.getChildFile ("spoiled.flac").loadFileAsString() == "half a file that a crash left",
                   c.mode != ExistingOutputs::replace);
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

    const auto outcomes = runWith ({ source (take) }, folder.get(), wav16Row, ExistingOutputs::replace);

    ASSERT_TRUE (outcomes[0].converted) << outcomes[0].failure;
    EXPECT_EQ (outcomes[0].output, folder["take (1).wav"]);
    EXPECT_EQ (outcomes[0].note, "written as " + folder["take (1).wav"].getFullPathName() + ": "
                                     + take.getFullPathName() + " is one of the sources");

    juce::MemoryBlock after;
    take.loadFileAsData (after);
    EXPECT_EQ (after, before) << "the source is untouched";
}
