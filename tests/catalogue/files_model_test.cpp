/*
 * Checks FilesModel, the shared list of dropped audio files. The tests cover which paths it
 * accepts, what the background reader records for each entry, the display texts and the neutral
 * values outside the list. They also cover how removals move the read position, how run outcomes
 * change the list, change broadcasts and the listing of dropped folders. Most tests clear the
 * shared instance at start and end, since every SharedResourcePointer<FilesModel> refers to the
 * same model while any is alive.
 */
#include "catalogue/files_model.h"
#include "support/audio_fixtures.h"
#include "support/message_loop.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // Builds the outcome for the entry at index; stopped marks a file that the cancel interrupted
    // rather than one that failed.
    RunOutcome outcome (int index, const juce::File& source, bool converted, const juce::String& failure = {},
                        bool stopped = false)
    {
        RunOutcome result;
        result.index = index;
        result.source = source;
        result.converted = converted;
        result.stopped = stopped;
        result.failure = failure;
        return result;
    }

    struct ChangeCounter : public juce::ChangeListener
    {
        // Registers on construction and unregisters on destruction, so no callback reaches a
        // destroyed counter.
        explicit ChangeCounter (FilesModel& m) : model (m)  { model.addChangeListener (this); }
        ~ChangeCounter() override                           { model.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

        FilesModel& model;
        int count = 0;
    };

    bool waitUntilRead (const FilesModel& model)
    {
        return runMessageLoopUntil ([&] { return model.getReadFraction() >= 1.0f; });
    }

    juce::StringArray namesIn (const FilesModel& model)
    {
        juce::StringArray names;

        for (int i = 0; i < model.getNumFiles(); ++i)
            names.add (model.getFileName (i));

        return names;
    }
}

TEST (FilesModel, AcceptsOnlyExactReadableExtensionsAndEachPathOnce)
{
    TemporaryFolder folder;
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();

    const auto path = [&] (const char* name) { return folder[name].getFullPathName(); };
    // A folder whose name ends in .wav; "dotted.wav/inside" has no extension and must be refused,
    // even though its parent looks like audio.
    folder["dotted.wav"].createDirectory();

    // Only exact lowercase extensions pass, so SONG.WAV and f.wav.bak are refused. The repeated
    // song.wav is listed once, and take.bwf dropped again on its own is refused too. None of these
    // files is written, so listing does not wait on their contents.
    model->addFiles ({ path ("song.wav"), path ("take.bwf"), path ("SONG.WAV"), path ("a.aif"), path ("b.aiff"),
                       path ("c.flac"), path ("d.mp3"), path ("e.ogg"), path ("f.wav.bak"), path ("g.txt"),
                       path ("noext"), path ("dotted.wav/inside"), path ("song.wav") });
    model->addFiles ({ path ("take.bwf") });

    EXPECT_EQ (namesIn (*model), (juce::StringArray { "song.wav", "take.bwf", "a.aif", "b.aiff", "c.flac", "d.mp3", "e.ogg" }));
    ASSERT_TRUE (waitUntilRead (*model));

    // BWF files are typed as WAV, and .aif files as AIFF.
    const int expectedTypes[] = { FileType::wav, FileType::wav, FileType::aiff, FileType::aiff,
                                  FileType::flac, FileType::mp3, FileType::ogg };

    for (int i = 0; i < model->getNumFiles(); ++i)
        EXPECT_EQ (model->getType (i), expectedTypes[i]) << model->getFileName (i);

    model->clear();
}

TEST (FilesModel, ReadsEachEntrysPropertiesAndMarksUnreadableOnes)
{
    TemporaryFolder folder;
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    // 5289000 / 44100 ≈ 119.93 s formats as 1m59.9s, and 48000 / 96000 = 0.5 s.
    writeSignal (folder["a.wav"], wav, { 44100.0, 2, 16, 5289000, 1, {} });
    writeSignal (folder["b.flac"], flac, { 96000.0, 1, 24, 48000, 2, {} });
    // Text under an audio extension, a file deleted right after the drop and a path never created
    // must each end up with a reason and an empty length.
    folder["broken.aiff"].replaceWithText ("not an aiff");
    folder["gone.ogg"].replaceWithText ("removed after the drop");

    model->addFiles ({ folder["a.wav"].getFullPathName(), folder["broken.aiff"].getFullPathName(),
                       folder["b.flac"].getFullPathName(), folder["gone.ogg"].getFullPathName(),
                       folder["missing.mp3"].getFullPathName() });
    folder["gone.ogg"].deleteFile();

    ASSERT_TRUE (waitUntilRead (*model));
    // The read position reaching 5 shows that failed entries count as read too.
    ASSERT_EQ (model->getNextToRead(), 5);

    EXPECT_EQ (model->getTypeName (0), "WAV");
    EXPECT_EQ (model->getLengthText (0), "1m59.9s");
    EXPECT_EQ (model->getDepthText (0), "16");
    EXPECT_EQ (model->getRateText (0), "44.1kHz");
    EXPECT_EQ (model->getSampleRate (0), 44100.0);
    EXPECT_EQ (model->getBitDepth (0), 16);
    EXPECT_EQ (model->getFailure (0), "");

    EXPECT_EQ (model->getTypeName (2), "FLAC");
    EXPECT_EQ (model->getLengthText (2), "0.5s");
    EXPECT_EQ (model->getDepthText (2), "24");
    EXPECT_EQ (model->getRateText (2), "96kHz");

    for (const auto index : { 1, 3, 4 })
    {
        EXPECT_TRUE (model->getFailure (index).isNotEmpty()) << model->getFileName (index);
        EXPECT_EQ (model->getLengthText (index), "") << model->getFileName (index);
    }

    model->clear();
}

TEST (FilesModel, DisplayTextsFollowTheirRules)
{
    struct LengthCase { double seconds; const char* text; };

    // Minutes appear only from 60 s. 2644236 / 44100 ≈ 59.96 s is below 60, so it stays in seconds
    // and rounds to "60.0s". 3600 s stays as 60 minutes, since there is no hour unit.
    const LengthCase lengths[] = {
        { 60.0, "60.0s" }, { 2644236.0 / 44100.0, "60.0s" }, { 5289000.0 / 44100.0, "1m59.9s" },
        { 180.0, "3m0.0s" }, { 185.0, "3m5.0s" }, { 0.5, "0.5s" }, { 3600.0, "60m0.0s" }, { 0.0, "0.0s" },
    };

    for (const auto& c : lengths)
        EXPECT_EQ (FilesModel::formatLength (c.seconds), c.text) << c.seconds;
}

TEST (FilesModel, AccessorsGiveNeutralValuesOutsideTheList)
{
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();
    // The list holds one entry at index 0, so -1, 1 and 100 all lie outside it.
    model->addFiles ({ juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("absent.wav").getFullPathName() });

    for (const auto index : { -1, 1, 100 })
    {
        EXPECT_EQ (model->getFile (index), juce::File());
        EXPECT_EQ (model->getFileName (index), "");
        EXPECT_EQ (model->getType (index), 0);
        EXPECT_EQ (model->getBitDepth (index), 0);
        EXPECT_EQ (model->getSampleRate (index), 0.0);
        EXPECT_EQ (model->getSize (index), 0);
        EXPECT_EQ (model->getLengthText (index), "");
        EXPECT_EQ (model->getTypeName (index), "");
        EXPECT_EQ (model->getDepthText (index), "");
        EXPECT_EQ (model->getRateText (index), "");
    }

    model->clear();
}

TEST (FilesModel, RateTextHasOneRoundedDecimalUnlessItIsZero)
{
    TemporaryFolder folder;
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();
    juce::WavAudioFormat wav;

    // The kHz value is rounded to one decimal, and the decimal is dropped when it is zero: 22.05
    // becomes 22.1, and 11.025 becomes 11.0 and then 11.
    const std::pair<double, const char*> cases[] = {
        { 44100.0, "44.1kHz" }, { 48000.0, "48kHz" }, { 22050.0, "22.1kHz" }, { 11025.0, "11kHz" }, { 96000.0, "96kHz" },
    };

    juce::StringArray paths;

    // Each file is named from its rate, so all the names differ.
    for (const auto& [rate, text] : cases)
        paths.add (writeSignal (folder[juce::String (rate) + ".wav"], wav, { rate, 1, 16, 100, 1, {} }).getFullPathName());

    model->addFiles (paths);
    ASSERT_TRUE (waitUntilRead (*model));

    // Entries keep the order in which they were added, so index i matches cases[i].
    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_EQ (model->getRateText (i), cases[i].second);

    model->clear();
}

TEST (FilesModel, ReadPositionStaysBehindOnlyReadEntries)
{
    TemporaryFolder folder;
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();
    juce::WavAudioFormat wav;

    juce::StringArray paths;

    for (int i = 0; i < 4; ++i)
        paths.add (writeSignal (folder["f" + juce::String (i) + ".wav"], wav, { 44100.0, 1, 16, 100, 1, {} }).getFullPathName());

    model->addFiles (paths);
    ASSERT_TRUE (waitUntilRead (*model));

    // With all four read, the read position is 4. Removing the last entry lowers it to 3, the new
    // count. Removing entry 0, which lies before it, shifts it to 2.
    model->removeFile (3);
    EXPECT_EQ (model->getNextToRead(), 3) << "after everything was read, removing keeps it equal to the count";
    model->removeFile (0);
    EXPECT_EQ (model->getNextToRead(), 2);
    EXPECT_EQ (namesIn (*model), (juce::StringArray { "f1.wav", "f2.wav" }));

    model->clear();
    EXPECT_EQ (model->getNextToRead(), 0);
    EXPECT_EQ (model->getReadFraction(), 1.0f) << "an empty list counts as read";

    // After a clear, a path listed before may be added and read again; 100 frames at 44100 Hz are
    // about 0.002 s, shown as "0.0s".
    model->addFiles ({ paths[2] });
    ASSERT_TRUE (waitUntilRead (*model));
    EXPECT_EQ (model->getLengthText (0), "0.0s");

    model->clear();
}

TEST (FilesModel, RunOutcomesDropConvertedEntriesAndKeepFailedOnesWithTheirReason)
{
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    model->addFiles ({ folder.getChildFile ("a.wav").getFullPathName(), folder.getChildFile ("b.wav").getFullPathName(),
                       folder.getChildFile ("c.wav").getFullPathName() });
    ASSERT_TRUE (waitUntilRead (*model));

    // The reading failure, whatever it is, is kept so that the test can check that a stopped
    // outcome leaves it alone.
    const auto readingFailure = model->getFailure (2);
    // A cancelled run (false) removes nothing; the failed file takes the reason "damaged", and the
    // stopped one keeps its reading result.
    model->applyRunOutcomes ({ outcome (0, model->getFile (0), true),
                               outcome (1, model->getFile (1), false, "damaged"),
                               outcome (2, model->getFile (2), false, "stopped", true) }, false);
    EXPECT_EQ (model->getNumFiles(), 3) << "a cancelled run keeps every entry";
    EXPECT_EQ (model->getFailure (1), "damaged");
    EXPECT_EQ (model->getFailure (2), readingFailure) << "a file that the cancel stopped has not failed";

    // A finished run (true) removes both converted entries; b.wav moves to index 0 with its
    // reason, and the read position follows the count down to 1.
    model->applyRunOutcomes ({ outcome (0, model->getFile (0), true),
                               outcome (1, model->getFile (1), false, "damaged"),
                               outcome (2, model->getFile (2), true) }, true);
    EXPECT_EQ (namesIn (*model), juce::StringArray { "b.wav" });
    EXPECT_EQ (model->getFailure (0), "damaged");
    EXPECT_EQ (model->getNextToRead(), 1);

    model->clear();
}

TEST (FilesModel, ChangesAreBroadcastAlsoWhenNothingWasAdded)
{
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();
    ChangeCounter counter (*model);
    // Pumps messages for 100 ms so that broadcasts from the clear are delivered before counting
    // starts.
    runMessageLoopUntil ([] { return false; }, 100);
    counter.count = 0;

    // The .txt path is refused, yet a change message must still arrive.
    model->addFiles ({ "/tmp/notes.txt" });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return counter.count > 0; }));
    EXPECT_EQ (model->getNumFiles(), 0);
}

namespace
{
    juce::File writeTake (const TemporaryFolder& folder, const juce::String& relativePath)
    {
        juce::WavAudioFormat wav;
        const auto file = folder[relativePath];
        file.getParentDirectory().createDirectory();
        // Each take is 80 frames of 8000 Hz mono, 0.01 s; only its place in the folders matters.
        return writeSignal (file, wav, { 8000.0, 1, 16, 80, 1, {} });
    }

    bool waitUntilListedAndRead (const FilesModel& model)
    {
        // Folder drops are listed in the background, so both the listing and the reading must have
        // finished.
        return runMessageLoopUntil ([&] { return ! model.isListing() && model.getReadFraction() >= 1.0f; });
    }

    juce::StringArray outputPlaces (const FilesModel& model)
    {
        juce::StringArray places;

        for (int i = 0; i < model.getNumFiles(); ++i)
        {
            // The subfolder parts followed by the name give the output place, for example
            // Drums/Kicks/kick 2.wav.
            auto parts = model.getSubfolder (i);
            parts.add (model.getFileName (i));
            places.add (parts.joinIntoString ("/"));
        }

        return places;
    }
}

TEST (FilesModel, DroppedFoldersAreListedInOrderBesideLooseFilesAndEachFileOnce)
{
    TemporaryFolder folder;
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();

    const auto loose = writeTake (folder, "loose.wav");
    writeTake (folder, "Drums/Kicks/kick 10.wav");
    const auto kick2 = writeTake (folder, "Drums/Kicks/kick 2.wav");
    writeTake (folder, "Drums/snare.aiff");
    writeTake (folder, "Drums/.hidden.wav");
    writeTake (folder, "Later/late.wav");
    const auto last = writeTake (folder, "last.wav");

    // The kicks arrive twice more: inside Drums/Kicks and loose. Their first
    // listing, through Drums, decides where their output goes.
    model->addFiles ({ loose.getFullPathName(), folder["Drums"].getFullPathName(), folder["Drums/Kicks"].getFullPathName(),
                       kick2.getFullPathName(), folder["Later"].getFullPathName(), last.getFullPathName() });
    ASSERT_TRUE (waitUntilListedAndRead (*model));

    // Entries follow drop order. Inside Drums, Kicks sorts before snare.aiff, kick 2 comes before
    // kick 10, and .hidden.wav is skipped. The later Drums/Kicks folder and the loose kick 2 add
    // nothing. Each subfolder starts with the dropped folder's own name.
    EXPECT_EQ (outputPlaces (*model), (juce::StringArray { "loose.wav", "Drums/Kicks/kick 2.wav", "Drums/Kicks/kick 10.wav",
                                                           "Drums/snare.aiff", "Later/late.wav", "last.wav" }));

    const auto sources = model->getRunSources();
    ASSERT_EQ (sources.size(), 6u);
    EXPECT_EQ (sources[1].subfolder, (juce::StringArray { "Drums", "Kicks" }));
    EXPECT_EQ (sources[3].type, FileType::aiff);

    // A removed file may come back with the next drop.
    model->removeFile (1);
    model->addFiles ({ kick2.getFullPathName() });
    // Added on its own, kick 2 goes to the end with an empty subfolder; the check runs straight
    // after addFiles, so a loose file is listed without waiting.
    EXPECT_EQ (model->getFileName (model->getNumFiles() - 1), "kick 2.wav");
    EXPECT_TRUE (model->getSubfolder (model->getNumFiles() - 1).isEmpty());

    model->clear();
}

TEST (FilesModel, AFolderOfManyFilesIsListedOffTheMessageThreadAndAClearStopsIt)
{
    TemporaryFolder folder;
    juce::SharedResourcePointer<FilesModel> model;
    model->clear();

    const auto seed = writeTake (folder, "seed.wav");
    folder["Library"].createDirectory();

    // 3000 copies give the listing enough work for the clear below to land while it is still
    // running.
    for (int i = 0; i < 3000; ++i)
        seed.copyFileTo (folder["Library/take " + juce::String (i) + ".wav"]);

    model->addFiles ({ folder["Library"].getFullPathName() });
    // The clear comes straight after the drop; once listing stops, none of that drop's files may
    // appear.
    model->clear();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! model->isListing(); }));
    EXPECT_EQ (model->getNumFiles(), 0) << "nothing of a drop made before the clear is listed after it";

    model->addFiles ({ folder["Library"].getFullPathName() });
    ASSERT_TRUE (waitUntilListedAndRead (*model));
    ASSERT_EQ (model->getNumFiles(), 3000);
    // Natural ordering puts "take 2" at index 2 and "take 2999" last, whereas plain text order
    // would put "take 10" before "take 2".
    EXPECT_EQ (model->getFileName (2), "take 2.wav");
    EXPECT_EQ (model->getFileName (2999), "take 2999.wav");

    model->clear();
}
