/*
 * Tests the Converter as the application uses it, through the shared FilesModel list. Entries go
 * into the model, the converter starts a run from the model's run sources, and finishRun pumps the
 * message loop until converting stops. finishRun then passes the outcomes back to the model, which
 * removes converted entries. The fixture clears the model when it is set up and cancels and clears
 * again when it is torn down, because both objects are held through SharedResourcePointer and may
 * outlive one test. The tests check output names, which entries stay listed, values polled during
 * a run, cancelling and repeated starts.
 */
#include "catalogue/files_model.h"
#include "conversion/converter.h"
#include "support/audio_fixtures.h"
#include "support/message_loop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testing_support;

namespace
{
    /** The shared model and converter as the application holds them. */
    struct ConverterTest : public ::testing::Test
    {
        ConverterTest()
        {
            model->clear();
            out.createDirectory();
        }

        ~ConverterTest() override
        {
            // A run a test left going is stopped before the list is emptied, so nothing carries
            // into the next test.
            cancelAndWait (*converter);
            model->clear();
        }

        juce::File addSignal (const juce::String& name, const TestSignal& signal)
        {
            // formatFor picks the writer for this file, and the signal is written to the same
            // path.
            auto format = formatFor (folder[name]);
            return writeSignal (folder[name], *format, signal);
        }

        void start (int formatIndex, const juce::File& destination)
        {
            converter->start (model->getRunSources(), destination, formatIndex);
        }

        /** Waits for the run's end and hands its outcomes to the list, as the main screen does. */
        bool finishRun (int timeoutMs = 60000)
        {
            // On timeout this returns false and leaves the model as it was, with no outcomes
            // applied.
            if (! runMessageLoopUntil ([this] { return ! converter->isConverting(); }, timeoutMs))
                return false;

            // The flag is false after a cancel; the cancel test shows the list then keeps every
            // entry, and the stopped one carries no failure.
            model->applyRunOutcomes (converter->getRunOutcomes(), ! converter->wasCancelled());
            return true;
        }

        juce::StringArray outputNames() const
        {
            juce::StringArray names;

            for (const auto& entry : juce::RangedDirectoryIterator (out, false, "*", juce::File::findFilesAndDirectories))
                names.add (entry.getFile().getFileName());

            names.sort (false);
            return names;
        }

        TemporaryFolder folder;
        juce::File out = folder["out"];
        // Both refer to the shared instances, which is why the constructor and destructor reset
        // them.
        juce::SharedResourcePointer<FilesModel> model;
        juce::SharedResourcePointer<Converter> converter;
    };
}

TEST_F (ConverterTest, ARunConvertsEveryEntryAndKeepsOnlyTheFailedOnesListed)
{
    const auto a = addSignal ("a.wav", { 44100.0, 2, 16, 100000, 1, {} });
    folder["broken.flac"].replaceWithText ("not flac");
    const auto b = addSignal ("b.aiff", { 48000.0, 1, 24, 3000, 2, {} });

    model->addFiles ({ a.getFullPathName(), folder["broken.flac"].getFullPathName(), b.getFullPathName() });
    // Row 1 writes .wav outputs, as the expected names show.
    start (1, out);
    EXPECT_EQ (converter->getNumFiles(), 3);
    ASSERT_TRUE (finishRun());

    EXPECT_EQ (outputNames(), (juce::StringArray { "a.wav", "b.wav" }));
    EXPECT_EQ (probe (out.getChildFile ("b.wav")).sampleRate, 48000.0);
    // After the run the current file is the last index, 2, even though entry 1 failed.
    EXPECT_EQ (converter->getCurrentFile(), 2);

    // Converted entries leave the list; only broken.flac stays, carrying its failure text.
    ASSERT_EQ (model->getNumFiles(), 1);
    EXPECT_EQ (model->getFileName (0), "broken.flac");
    EXPECT_TRUE (model->getFailure (0).isNotEmpty());

    const auto outcomes = converter->getRunOutcomes();
    ASSERT_EQ (outcomes.size(), 3u);
    EXPECT_TRUE (outcomes[0].converted);
    EXPECT_EQ (outcomes[0].output, out.getChildFile ("a.wav"));
    EXPECT_FALSE (outcomes[1].converted);
    EXPECT_FALSE (outcomes[1].stopped);
    EXPECT_TRUE (outcomes[2].converted);
}

TEST_F (ConverterTest, AnEmptyListCompletesAtOnce)
{
    start (0, out);
    ASSERT_TRUE (finishRun());
    // With no files the current index stays -1 and the file count is 0.
    EXPECT_EQ (converter->getCurrentFile(), -1);
    EXPECT_EQ (converter->getNumFiles(), 0);
    EXPECT_EQ (converter->getFileProgress(), 0.0f) << "nothing is divided by nothing";
    EXPECT_TRUE (outputNames().isEmpty());
}

TEST_F (ConverterTest, AnEntryWithoutSamplesGivesAnEmptyButValidFile)
{
    const auto empty = addSignal ("empty.wav", { 44100.0, 2, 16, 0, 1, {} });
    model->addFiles ({ empty.getFullPathName() });
    start (10, out);
    ASSERT_TRUE (finishRun());

    // Row 10 writes FLAC; a source with zero frames still yields a file that probes as flac with 0
    // frames.
    const auto decoded = probe (out.getChildFile ("empty.flac"));
    EXPECT_EQ (decoded.codec, "flac");
    EXPECT_EQ (decoded.frames, 0);
    EXPECT_EQ (model->getNumFiles(), 0);
    // The progress of a zero-length file must not come out of 0 / 0.
    EXPECT_FALSE (std::isnan (converter->getFileProgress()));
}

TEST_F (ConverterTest, EntriesNotYetReadAreConvertedWithTheirOwnProperties)
{
    juce::StringArray paths;
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0 };

    // Twenty files cycle through five sample rates, so each output's rate shows it was converted
    // with its own source's properties.
    for (int i = 0; i < 20; ++i)
        paths.add (addSignal ("f" + juce::String (i) + ".wav", { rates[i % 5], 1, 16, 500, (juce::uint32) i, {} }).getFullPathName());

    model->addFiles (paths);
    start (0, out);
    ASSERT_TRUE (finishRun());

    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (probe (out.getChildFile ("f" + juce::String (i) + ".wav")).sampleRate, rates[i % 5]) << i;
}

TEST_F (ConverterTest, TheShownFileNeverGoesBackAndItsProgressStaysAFraction)
{
    juce::StringArray paths;

    // Lengths are 65536 * (1 + (i * 5) % 7): 1, 6, 4, 2, 7, 5, 3 and 1 blocks for i = 0 to 7, so
    // later files can finish before earlier ones.
    for (int i = 0; i < 8; ++i)
        paths.add (addSignal ("f" + juce::String (i) + ".wav", { 8000.0, 1, 16, 65536 * (1 + (i * 5) % 7), (juce::uint32) i, {} })
                       .getFullPathName());

    model->addFiles (paths);
    // With three jobs several files are in flight, yet the shown file may only move forward.
    converter->setJobs (3);
    start (10, out);

    int shown = -1;

    // What the overlay polls every 40 ms, as fast as possible here.
    while (converter->isConverting())
    {
        const auto current = converter->getCurrentFile();
        const auto progress = converter->getFileProgress();
        EXPECT_GE (current, shown);
        EXPECT_TRUE (progress >= 0.0f && progress <= 1.0f) << progress;
        shown = current;
    }

    // Restores the shared converter's default job count so later tests start from it.
    converter->setJobs (ConversionRun::defaultJobs());
    ASSERT_TRUE (finishRun());
    // The run ends on the last index, 7.
    EXPECT_EQ (converter->getCurrentFile(), 7);
    EXPECT_EQ (model->getNumFiles(), 0);
}

TEST_F (ConverterTest, CancelRemovesThePartialFileKeepsTheListAndTheNextRunStartsAfresh)
{
    const auto shortFile = addSignal ("first.wav", { 8000.0, 1, 16, 1000, 1, {} });
    const auto longFile = addSignal ("long.wav", { 8000.0, 1, 16, 65536 * 60, 2, {} });
    model->addFiles ({ shortFile.getFullPathName(), longFile.getFullPathName() });

    start (10, out);
    // Waits until the second, long file is more than 5% done, so the cancel lands in the middle of
    // that file.
    ASSERT_TRUE (runMessageLoopUntil ([this]
    {
        return converter->getCurrentFile() == 1 && converter->getFileProgress() > 0.05f;
    }));

    // A cancel returns at once; the run is over once its workers have
    // removed what they were writing.
    converter->cancel();
    EXPECT_TRUE (converter->wasCancelled());
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! converter->isConverting(); }));
    EXPECT_EQ (outputNames(), juce::StringArray { "first.flac" }) << "no partial or temporary file is left";

    const auto outcomes = converter->getRunOutcomes();
    ASSERT_EQ (outcomes.size(), 2u);
    EXPECT_TRUE (outcomes[0].converted);
    EXPECT_TRUE (outcomes[1].stopped);

    ASSERT_TRUE (finishRun());
    EXPECT_EQ (model->getNumFiles(), 2) << "a cancel keeps the list";
    EXPECT_TRUE (model->getFailure (1).isEmpty()) << "the stopped file has not failed";

    // A fresh run of both entries: first.flac already exists, so the short file becomes "first
    // (1).flac", and long.flac is written in full.
    start (10, out);
    ASSERT_TRUE (finishRun());

    EXPECT_EQ (outputNames(), (juce::StringArray { "first (1).flac", "first.flac", "long.flac" }));
    EXPECT_EQ (probe (out.getChildFile ("long.flac")).frames, 65536 * 60);
    EXPECT_EQ (model->getNumFiles(), 0);
}

TEST_F (ConverterTest, ASecondRunIntoTheSameFolderOverwritesNothing)
{
    const auto a = addSignal ("a.wav", { 44100.0, 2, 16, 1000, 1, {} });

    // Three runs of the same file into one folder add (1) and (2) instead of replacing a.ogg.
    for (int run = 0; run < 3; ++run)
    {
        model->addFiles ({ a.getFullPathName() });
        start (7, out);
        ASSERT_TRUE (finishRun());
    }

    EXPECT_EQ (outputNames(), (juce::StringArray { "a (1).ogg", "a (2).ogg", "a.ogg" }));
}

TEST_F (ConverterTest, StartingAgainDuringARunChangesNothing)
{
    // A minute to Ogg Vorbis keeps the first run going far longer than the second call takes.
    const auto a = addSignal ("a.wav", { 44100.0, 2, 16, 44100 * 60, 1, {} });
    model->addFiles ({ a.getFullPathName() });

    start (9, out);
    // The second start, with another row and destination, is ignored while the first run is going.
    start (12, folder.get());
    ASSERT_TRUE (finishRun());

    // Only the first run's output exists, and nothing was written to the second start's folder.
    EXPECT_EQ (outputNames(), juce::StringArray { "a.ogg" });
    EXPECT_FALSE (folder["a.flac"].exists());
}
