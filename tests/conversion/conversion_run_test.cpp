/*
 * Tests ConversionRun against real audio: each test writes source signals into a temporary folder,
 * builds RunSource entries, runs them into an output folder and checks outcomes, output names,
 * folder contents or decoded content. runSources drives a run the way the tool does. It stores
 * each outcome in its list slot under a mutex, because callbacks come from worker threads in the
 * order files finish. It then polls waitForFinish until the last worker ends. The tests cover one
 * job against several, naming by list order, failed and cancelled files, per-subfolder collisions,
 * concurrent polling and worker and encoder priority.
 */
#include "conversion/conversion_run.h"
#include "conversion/encoders/mp3_encoder.h"
#include "support/audio_fixtures.h"
#include "support/system.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace testing_support;

namespace
{
    // Output choice rows passed as the run's format index; OutputChoices::find turns a row into
    // its choice, whose name labels the trace in the first test.
    constexpr int flacRow = 11;
    constexpr int oggRow = 9;
    constexpr int mp3Row = 4;

    /** Runs a whole list and gives its outcomes in list order; onEach, if
        set, sees each outcome as it comes. */
    std::vector<RunOutcome> runSources (const AudioFormats& formats, std::vector<RunSource> sources, const juce::File& folder,
                                        int formatIndex, int jobs, const std::function<void (const RunOutcome&)>& onEach = {})
    {
        // Counted before sources is moved into the run, because the moved-from vector cannot be
        // relied on for its size afterwards.
        const auto numFiles = (int) sources.size();
        // Sized up front so each callback writes straight to outcome.index; the result is in list
        // order however the workers finish, and a slot that is never reported keeps a default
        // outcome.
        std::vector<RunOutcome> outcomes (sources.size());
        std::mutex lock;

        ConversionRun run (formats, std::move (sources), { folder, formatIndex, jobs, false }, [&] (const RunOutcome& outcome)
        {
            {
                // Callbacks can run on several workers at once, so writes to the shared vector are
                // serialised; onEach is called after the guard is released, so an observer does
                // not hold the lock.
                const std::lock_guard<std::mutex> guard (lock);
                outcomes[(size_t) outcome.index] = outcome;
            }

            if (onEach != nullptr)
                onEach (outcome);
        });

        run.start();

        // As the tool waits: the wait ends when the last worker does.
        while (! run.waitForFinish (100))
            EXPECT_LE (run.getFilesFinished(), numFiles);

        // Failed files count as finished too: the names test below has an unreadable source and
        // still reaches this count.
        EXPECT_EQ (run.getFilesFinished(), numFiles);
        return outcomes;
    }

    /** Loose files as a run takes them, in list order. */
    std::vector<RunSource> sourcesFor (const AudioFormats& formats, const juce::Array<juce::File>& files)
    {
        std::vector<RunSource> sources;

        for (const auto& file : files)
            sources.push_back ({ file, formats.getFileType (file.getFullPathName()), {} });

        return sources;
    }

    std::vector<RunOutcome> runAll (const AudioFormats& formats, const juce::Array<juce::File>& files,
                                    const juce::File& folder, int formatIndex, int jobs)
    {
        return runSources (formats, sourcesFor (formats, files), folder, formatIndex, jobs);
    }

    /** A file of that name in a folder of its own, so that several sources can share a name. */
    juce::File inFolder (const TemporaryFolder& folder, const juce::String& subfolder, const juce::String& name)
    {
        // Each source gets its own subfolder, so two entries can both be called song.wav; the
        // parent is created before writeSignal writes into it.
        const auto file = folder[subfolder].getChildFile (name);
        file.getParentDirectory().createDirectory();
        return file;
    }

    juce::StringArray partialFiles (const juce::File& folder)
    {
        juce::StringArray names;

        // The search is recursive so that temporary outputs inside subfolders are found, and it
        // does not follow symlinks out of the folder; the tests treat *.part files as outputs
        // still being written.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.part", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
            names.add (entry.getFile().getFileName());

        return names;
    }
}

TEST (ConversionRun, SeveralJobsWriteWhatOneJobWritesSampleForSample)
{
    TemporaryFolder folder;
    const AudioFormats formats;
    juce::Array<juce::File> sources;
    const char* names[] = { "a.wav", "b.aiff", "c.flac", "d.wav", "e.ogg", "f.wav" };

    // Even i gives 44100 Hz mono and odd i 48000 Hz stereo; lengths run 20000, 51000, … up to
    // 175000 frames for i = 5, each file with a different seed.
    for (int i = 0; i < 6; ++i)
    {
        const auto file = folder[names[i]];
        sources.add (writeSignal (file, *formatFor (file),
                                  { i % 2 == 0 ? 44100.0 : 48000.0, 1 + i % 2, 16, 20000 + 31000 * i, (juce::uint32) i + 1, {} }));
    }

    // Each row runs once with one job and once with four, into separate folders so the two runs
    // cannot collide on names.
    for (const auto row : { flacRow, oggRow, mp3Row })
    {
        SCOPED_TRACE (OutputChoices::find (row)->name);
        const auto one = folder["one " + juce::String (row)];
        const auto several = folder["several " + juce::String (row)];
        one.createDirectory();
        several.createDirectory();

        const auto sequential = runAll (formats, sources, one, row, 1);
        const auto parallel = runAll (formats, sources, several, row, 4);

        for (size_t i = 0; i < (size_t) sources.size(); ++i)
        {
            ASSERT_TRUE (sequential[i].converted) << sequential[i].failure;
            ASSERT_TRUE (parallel[i].converted) << parallel[i].failure;
            EXPECT_EQ (sequential[i].output.getFileName(), parallel[i].output.getFileName());
            // The check compares the samples ffmpeg decodes from both outputs, not the files'
            // bytes.
            EXPECT_EQ (decodeWithFfmpeg (sequential[i].output), decodeWithFfmpeg (parallel[i].output)) << names[i];
        }
    }
}

TEST (ConversionRun, NamesFollowTheListWhateverOrderTheFilesFinishIn)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto out = folder["out"];
    out.createDirectory();

    // The first "song" is by far the longest, so the others finish first.
    const juce::Array<juce::File> sources {
        writeSignal (inFolder (folder, "1", "song.wav"), wav, { 8000.0, 1, 16, 65536 * 40, 1, {} }),
        inFolder (folder, "2", "song.flac"),
        writeSignal (inFolder (folder, "3", "song.aiff"), aiff, { 8000.0, 1, 16, 300, 2, {} }),
        writeSignal (inFolder (folder, "4", "song.wav"), wav, { 8000.0, 1, 16, 500, 3, {} }),
    };

    // An unreadable source keeps its place in the plan, so that the names of
    // the others do not hang on which files can be read.
    sources[1].replaceWithText ("not audio");

    const AudioFormats formats;
    // With three jobs the short files finish while the long first song is still converting, so the
    // names cannot come from finishing order.
    const auto outcomes = runAll (formats, sources, out, flacRow, 3);

    EXPECT_FALSE (outcomes[1].converted);
    // The first entry keeps the plain name; the failed second entry had "song (1).flac" in the
    // plan, and that name goes to no later file, so the third and fourth entries get (2) and (3).
    EXPECT_EQ (outcomes[0].output, out.getChildFile ("song.flac"));
    EXPECT_EQ (outcomes[2].output, out.getChildFile ("song (2).flac"));
    EXPECT_EQ (outcomes[3].output, out.getChildFile ("song (3).flac"));
    EXPECT_FALSE (out.getChildFile ("song (1).flac").exists());
    // Frame counts tie names to sources: 65536 * 40 = 2621440 frames comes only from the first
    // song, and 500 only from the fourth.
    EXPECT_EQ (probe (out.getChildFile ("song.flac")).frames, 65536 * 40);
    EXPECT_EQ (probe (out.getChildFile ("song (3).flac")).frames, 500);
}

TEST (ConversionRun, ANameReservedByAFileThatFailedIsNotHandedOn)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();

    // The encoder refuses the first output, whose temporary name begins ".song.mp3.".
    const AudioFormats formats (standInEncoder (folder.get(), "picky"));

    const juce::Array<juce::File> sources {
        writeSignal (inFolder (folder, "1", "song.wav"), wav, { 44100.0, 2, 16, 4000, 1, {} }),
        writeSignal (inFolder (folder, "2", "song.wav"), wav, { 44100.0, 2, 16, 4000, 2, {} }),
    };

    // With two jobs both files convert at once; the plan gives the first "song.mp3" and the second
    // "song (1).mp3".
    const auto outcomes = runAll (formats, sources, out, mp3Row, 2);

    EXPECT_FALSE (outcomes[0].converted);
    EXPECT_TRUE (outcomes[0].failure.contains ("refused")) << outcomes[0].failure;
    EXPECT_TRUE (outcomes[1].converted) << outcomes[1].failure;
    // A single entry proves the refused file left neither an output nor a temporary file, and the
    // second file kept "song (1).mp3" rather than moving to the freed plain name.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_TRUE (out.getChildFile ("song (1).mp3").existsAsFile());
}

TEST (ConversionRun, ACancelStopsEveryFileInFlightAndLeavesNoPartialFile)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();

    juce::Array<juce::File> files;

    // Six stereo files of 44100 * 60 frames (one minute each) keep three workers busy long enough
    // to be caught mid-file.
    for (int i = 0; i < 6; ++i)
        files.add (writeSignal (folder["long " + juce::String (i) + ".wav"], wav, { 44100.0, 2, 16, 44100 * 60, (juce::uint32) i, {} }));

    std::mutex lock;
    std::vector<RunOutcome> outcomes;
    const AudioFormats formats;
    const auto sources = sourcesFor (formats, files);
    // Unlike runSources, outcomes are appended in reporting order, because only their count and
    // flags are checked.
    ConversionRun run (formats, sources, { out, oggRow, 3, false }, [&] (const RunOutcome& outcome)
    {
        const std::lock_guard<std::mutex> guard (lock);
        outcomes.push_back (outcome);
    });

    run.start();

    // Three files are under way once three temporary outputs exist.
    while (partialFiles (out).size() < 3 && ! run.isFinished())
        juce::Thread::sleep (5);

    // The next lines expect the run to be finished and all .part files gone as soon as cancel
    // returns.
    run.cancel();

    EXPECT_TRUE (run.isFinished());
    EXPECT_TRUE (partialFiles (out).isEmpty()) << partialFiles (out).joinIntoString (", ");
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    // Files that had not started yet must be reported as well, so the count equals the whole list,
    // not just the three in flight.
    ASSERT_EQ (outcomes.size(), sources.size()) << "every file has an outcome";

    for (const auto& outcome : outcomes)
    {
        EXPECT_FALSE (outcome.converted);
        EXPECT_TRUE (outcome.stopped);
        // A stopped file reports an empty File, not the path it would have been written to.
        EXPECT_EQ (outcome.output, juce::File());
    }
}

TEST (ConversionRunConcurrency, PollingAndCancellingWhileWorkersConvertIsSafe)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();

    juce::Array<juce::File> files;

    for (int i = 0; i < 8; ++i)
        files.add (writeSignal (folder["f" + juce::String (i) + ".wav"], wav, { 8000.0, 1, 16, 65536 * (1 + i % 3), (juce::uint32) i, {} }));

    const AudioFormats formats;
    const auto sources = sourcesFor (formats, files);

    // The first pass cancels after three polls, in the middle of the run; the second pass keeps
    // polling until the run ends, then cancels a run that has already finished.
    for (const auto cancelAfterPolls : { 3, 1000000 })
    {
        std::atomic<int> reported { 0 };
        // The last choice is true here, so the workers run below normal priority, as they do
        // beside a window.
        ConversionRun run (formats, sources, { out, flacRow, 3, true }, [&] (const RunOutcome&) { ++reported; });
        run.start();

        // What the overlay and the tool read while the workers write.
        for (int poll = 0; ! run.waitForFinish (0) && poll < cancelAfterPolls; ++poll)
        {
            // The lowest index in flight must stay a valid file index while workers move on, and
            // finished can never exceed started.
            const auto lowest = run.getLowestInFlight();
            EXPECT_LT (lowest, run.getNumFiles());
            EXPECT_LE (run.getFilesFinished(), run.getFilesStarted());
            // These are called only so that they race with the workers; their values are not
            // checked.
            juce::ignoreUnused (run.getProgressOf (lowest), run.getProgressInFlight());
            juce::Thread::yield();
        }

        run.cancel();
        EXPECT_TRUE (run.isFinished());
        // Whether cancelled mid-run or after the end, the callback has run as many times as there
        // are files.
        EXPECT_EQ (reported.load(), run.getNumFiles());
        EXPECT_TRUE (partialFiles (out).isEmpty());
    }
}

namespace
{
    juce::StringArray treeBelow (const juce::File& folder)
    {
        juce::StringArray paths;

        // Separators become forward slashes so one expected list fits every platform, and the
        // case-sensitive sort makes the comparison independent of listing order.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            paths.add (entry.getFile().getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

        paths.sort (false);
        return paths;
    }
}

TEST (ConversionRun, FilesFromFoldersGoIntoTheSameSubfoldersWithCollisionsResolvedPerFolder)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();
    out.getChildFile ("Drums").createDirectory();
    // A file the user already has; the run must not overwrite it, so the converted Drums/hat.wav
    // becomes "hat (1).wav".
    out.getChildFile ("Drums/hat.wav").replaceWithText ("the user's own file");

    const auto take = [&] (const juce::String& path, juce::uint32 seed)
    {
        // Each take has 500 + seed frames, so probe can tell which source produced an output.
        return writeSignal (inFolder (folder, "in", path), wav, { 8000.0, 1, 16, 500 + seed, seed, {} });
    };

    // The third member is the subfolder path below the destination. Two entries target
    // Drums/Kicks/k1.wav, and the one from Other comes later in the list. The last entry's ".."
    // and "/" must not climb out of out and leave only Safe.
    const std::vector<RunSource> sources {
        { take ("Drums/Kicks/k1.wav", 1),  FileType::wav, { "Drums", "Kicks" } },
        { take ("Drums/hat.wav", 2),       FileType::wav, { "Drums" } },
        { take ("Other/Kicks/k1.wav", 3),  FileType::wav, { "Drums", "Kicks" } },
        { take ("Loops/k1.wav", 4),        FileType::wav, { "Loops" } },
        { take ("loose/k1.wav", 5),        FileType::wav, {} },
        { take ("escape/k2.wav", 6),       FileType::wav, { "..", "/", "Safe" } },
    };

    const AudioFormats formats;
    // Row 0 writes .wav outputs, as the expected names show.
    const auto outcomes = runSources (formats, sources, out, 0, 3);

    for (const auto& outcome : outcomes)
        EXPECT_TRUE (outcome.converted) << outcome.failure;

    EXPECT_EQ (treeBelow (out), (juce::StringArray { "Drums", "Drums/Kicks", "Drums/Kicks/k1 (1).wav", "Drums/Kicks/k1.wav",
                                                     "Drums/hat (1).wav", "Drums/hat.wav", "Loops", "Loops/k1.wav",
                                                     "Safe", "Safe/k2.wav", "k1.wav" }));
    EXPECT_EQ (out.getChildFile ("Drums/hat.wav").loadFileAsString(), "the user's own file");
    // 503 frames is 500 + seed 3, the Other/Kicks source, which is third in the list and so loses
    // the plain name to the first.
    EXPECT_EQ (probe (out.getChildFile ("Drums/Kicks/k1 (1).wav")).frames, 503) << "the later file in the list takes the new name";
    // Listing the whole temporary tree shows k2.wav under out/Safe and nowhere higher up.
    EXPECT_TRUE (treeBelow (folder["in"].getParentDirectory()).contains ("out/Safe/k2.wav")) << "nothing lands outside the folder";
}

TEST (ConversionRun, AFolderThatCannotBeMadeFailsOnlyItsOwnFilesAndAVanishedDestinationIsNotMadeAgain)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();

    // A file where the subfolder "Blocked" would go.
    out.getChildFile ("Blocked").replaceWithText ("in the way");

    const auto take = [&] (const juce::String& name) { return writeSignal (folder[name], wav, { 8000.0, 1, 16, 400, 1, {} }); };

    const AudioFormats formats;
    const auto outcomes = runSources (formats, { { take ("a.wav"), FileType::wav, { "Blocked" } },
                                                 { take ("b.wav"), FileType::wav, { "Open" } } },
                                      out, 0, 1);

    // Only a.wav fails, with the creation error; b.wav, in a different subfolder, still converts.
    EXPECT_FALSE (outcomes[0].converted);
    EXPECT_TRUE (outcomes[0].failure.contains ("could not be created")) << outcomes[0].failure;
    EXPECT_TRUE (outcomes[1].converted) << outcomes[1].failure;
    EXPECT_TRUE (out.getChildFile ("Open/b.wav").existsAsFile());

    // The destination is removed after it was chosen: no file goes into a
    // folder of the same name made again, loose or in a subfolder.
    const auto gone = folder["gone"];
    // gone is never created, so every file meets a destination that does not exist, whether it
    // goes in a subfolder, a nested subfolder or loose.
    const auto later = runSources (formats, { { take ("c.wav"), FileType::wav, { "Sub" } },
                                              { take ("d.wav"), FileType::wav, { "Sub", "Deeper" } },
                                              { take ("e.wav"), FileType::wav, {} } },
                                   gone, 0, 1);

    for (const auto& outcome : later)
    {
        EXPECT_FALSE (outcome.converted);
        EXPECT_TRUE (outcome.failure.contains ("does not exist")) << outcome.failure;
    }

    // The run must not create gone, not even for the loose e.wav or the nested Sub/Deeper.
    EXPECT_FALSE (gone.exists()) << "the chosen folder does not come back";
}

// Beside a window, the workers and the encoders they start run below it, so
// that it answers at once while every core converts; the tool's run at the
// normal priority.
TEST (ConversionRun, ARunBesideAUserInterfaceRunsBelowItAndSoDoItsEncoders)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto source = writeSignal (folder["song.wav"], wav, { 44100.0, 2, 16, 4000, 1, {} });
    // This encoder writes "below normal" or "normal" as its output, so the output's text shows the
    // priority the encoder ran at.
    const AudioFormats formats (standInEncoder (folder.get(), "priority"));

    for (const auto belowNormal : { true, false })
    {
        SCOPED_TRACE (belowNormal ? "beside a window" : "in the tool");
        const auto out = folder[belowNormal ? "beside a window" : "in the tool"];
        out.createDirectory();

        std::atomic<int> workersBelowNormal { -1 };
        // The callback records the priority of the thread it runs on, which the test expects to be
        // a worker's.
        ConversionRun run (formats, sourcesFor (formats, { source }), { out, mp3Row, 1, belowNormal },
                           [&] (const RunOutcome&) { workersBelowNormal = thisThreadRunsBelowNormal() ? 1 : 0; });
        run.start();
        // waitUntilFinished blocks until the run ends, unlike the polling waitForFinish in
        // runSources.
        run.waitUntilFinished();

        EXPECT_EQ (workersBelowNormal.load(), belowNormal ? 1 : 0);
        EXPECT_EQ (out.getChildFile ("song.mp3").loadFileAsString().trim(), belowNormal ? "below normal" : "normal");
    }
}
