/*
 * Stresses FilesModel and Converter while their background work runs, driven from the thread that
 * runs the tests. Each test writes short mono 44.1 kHz WAV files, then removes, clears, re-adds or
 * polls entries while the reader or the converter is busy. It then checks that every remaining
 * entry was read with a length and a rate. For the converter, it checks that a finished run left
 * the list and the output folder as expected.
 */
#include "catalogue/files_model.h"
#include "conversion/converter.h"
#include "support/audio_fixtures.h"
#include "support/message_loop.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // File i gets 441 × (i + 1) frames, so lengths run from 0.01 s upward and every entry must
    // read as 44.1 kHz.
    juce::StringArray makeFiles (const TemporaryFolder& folder, int count)
    {
        juce::WavAudioFormat wav;
        juce::StringArray paths;

        for (int i = 0; i < count; ++i)
            paths.add (writeSignal (folder["f" + juce::String (i) + ".wav"], wav,
                                    { 44100.0, 1, 16, 441 * (i + 1), (juce::uint32) i, {} }).getFullPathName());

        return paths;
    }

    // Failed entries have an empty length text, so a length ending in "s" together with a 44100
    // rate shows that the entry was really read.
    void expectEveryEntryRead (const FilesModel& model)
    {
        ASSERT_EQ (model.getNextToRead(), model.getNumFiles());

        for (int i = 0; i < model.getNumFiles(); ++i)
        {
            EXPECT_TRUE (model.getLengthText (i).endsWith ("s")) << model.getFileName (i);
            EXPECT_EQ (model.getSampleRate (i), 44100.0) << model.getFileName (i);
        }
    }
}

TEST (FilesModelConcurrency, RemovingAndClearingWhileTheReaderWorksLeavesEveryListedEntryRead)
{
    TemporaryFolder folder;
    const auto paths = makeFiles (folder, 60);
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();

    juce::Random random (11);

    for (int round = 0; round < 6; ++round)
    {
        model->addFiles (paths);

        // Remove entries before, at and after the read position while it moves.
        for (int step = 0; step < 25 && model->getNumFiles() > 1; ++step)
        {
            // The loop stops once one entry remains, and the random sleeps of 0 to 2 ms vary where
            // the reader is when each removal lands.
            model->removeFile (random.nextInt (model->getNumFiles()));
            juce::Thread::sleep (random.nextInt (3));
        }

        // In rounds 2 and 5 a clear and a re-add also happen while reading may still be under way.
        if (round % 3 == 2)
        {
            model->clear();
            model->addFiles (paths);
        }

        ASSERT_TRUE (runMessageLoopUntil ([&] { return model->getReadFraction() >= 1.0f; }));
        expectEveryEntryRead (*model);
        // Clearing lets the next round add the same paths again, which would otherwise be refused
        // as duplicates.
        model->clear();
    }
}

TEST (FilesModelConcurrency, TheMessageThreadReadsTheListWhileTheReaderFillsIt)
{
    TemporaryFolder folder;
    const auto paths = makeFiles (folder, 40);
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();
    model->addFiles (paths);

    juce::String seen;

    // At least one pass, however quickly the reader finishes.
    do
    {
        // Each accessor is called while the reader may be filling the same entries; seen keeps the
        // results in use.
        for (int i = 0; i < model->getNumFiles(); ++i)
            seen = model->getFileName (i) + model->getLengthText (i) + model->getRateText (i) + model->getTypeName (i);
    }
    while (model->getReadFraction() < 1.0f);

    expectEveryEntryRead (*model);
    EXPECT_TRUE (seen.isNotEmpty());
    model->clear();
}

TEST (ConverterConcurrency, PollingACancelledAndRestartedRunIsSafe)
{
    TemporaryFolder folder;
    const auto paths = makeFiles (folder, 12);
    const auto out = folder["out"];
    out.createDirectory();

    juce::SharedResourcePointer<FilesModel> model;
    juce::SharedResourcePointer<Converter> converter;
    model->clear();
    model->addFiles (paths);

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Each attempt starts on the model's current sources, polls the progress getters and then
        // cancels.
        converter->start (model->getRunSources(), out, 10);

        // What the overlay polls every 40 ms, as fast as possible here.
        for (int poll = 0; poll < 200 && converter->isConverting(); ++poll)
        {
            // 1 ms of dispatching between polls lets the converter's messages be handled while
            // polling far faster than every 40 ms.
            juce::ignoreUnused (converter->getFileProgress(), converter->getCurrentFile(), converter->getNumFiles());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        EXPECT_TRUE (cancelAndWait (*converter));
        EXPECT_EQ (model->getNumFiles(), 12) << "a cancel keeps the list";
    }

    // A run left to finish, given up to 60 seconds, has its outcomes applied as a completed run,
    // which removes every converted entry.
    converter->start (model->getRunSources(), out, 10);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! converter->isConverting(); }, 60000));
    model->applyRunOutcomes (converter->getRunOutcomes(), true);
    EXPECT_EQ (model->getNumFiles(), 0);

    // Only the top level of out is listed; after the cancels and the finished run, no name there
    // may end in .part.
    for (const auto& entry : juce::RangedDirectoryIterator (out, false, "*", juce::File::findFilesAndDirectories))
        EXPECT_FALSE (entry.getFile().getFileName().endsWith (".part")) << "no temporary file is left";
}
