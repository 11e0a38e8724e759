/*
 * Puts the converter through failures that happen during conversion: a full or read-only disk, a
 * library that throws from lack of memory, a destination folder removed in the middle of a file,
 * sources changed after they were listed, and an RF64 file too large for a plain WAV header.
 * WriteFaults::Scope turns a fault on for the length of a block. Runs go through the shared
 * FilesModel and Converter as the application holds them, and finishRun passes the outcomes back
 * to the model, after which failed files are expected to remain in the list with their reasons.
 * Single files go through convertOneFile or FileConversion directly.
 */
#include "catalogue/files_model.h"
#include "conversion/converter.h"
#include "conversion/write_faults.h"
#include "support/audio_fixtures.h"
#include "support/message_loop.h"
#include "support/one_file.h"
#include "support/system.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // A fresh OutputNames for each call means names claimed by earlier calls are not counted, so
    // each call picks its output name on its own.
    OneFileResult convert (const Converter& converter, const juce::File& source, int rowIndex, const juce::File& folder)
    {
        OutputNames names;
        return convertOneFile (converter.getFormats(), source, rowIndex, folder, names);
    }

    /** Waits for the run's end and hands its outcomes to the list, as the main screen does. */
    bool finishRun (Converter& converter, FilesModel& model)
    {
        // Gives up with false if the converter is still running when the wait runs out, so a hung
        // run fails the test instead of blocking it.
        if (! runMessageLoopUntil ([&converter] { return ! converter.isConverting(); }, 120000))
            return false;

        // The second argument tells the model whether the run ended on its own; afterwards only
        // failed files are expected to remain listed.
        model.applyRunOutcomes (converter.getRunOutcomes(), ! converter.wasCancelled());
        return true;
    }

    int numberOfFilesIn (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
    }

    /** The shared model and converter, as the application holds them. */
    struct ConversionFaults : public ::testing::Test
    {
        ConversionFaults()
        {
            // The model is shared across tests, so it is emptied both here and in the destructor
            // to keep one test's files out of the next.
            model->clear();
            out.createDirectory();
        }

        ~ConversionFaults() override
        {
            // Stops any run still going before the temporary folder is removed, so no worker
            // writes into a deleted folder.
            cancelAndWait (*converter);

            model->clear();
        }

        juce::File signal (const juce::String& name, const TestSignal& s)
        {
            // Picks the writer format from the file's extension, so the name decides the source
            // format.
            return writeSignal (folder[name], *formatFor (folder[name]), s);
        }

        void runOver (const juce::Array<juce::File>& files, int rowIndex)
        {
            juce::StringArray paths;

            for (const auto& file : files)
                paths.add (file.getFullPathName());

            model->addFiles (paths);
            // The model's run sources are taken after addFiles; rowIndex picks the output format.
            converter->start (model->getRunSources(), out, rowIndex);
            ASSERT_TRUE (finishRun (*converter, *model));
        }

        TemporaryFolder folder;
        juce::File out = folder["out"];
        juce::SharedResourcePointer<FilesModel> model;
        // Shared pointers give the same instances the application uses, which is why the fixture
        // has to restore their state.
        juce::SharedResourcePointer<Converter> converter;
    };
}

// A full disk, or a folder that refuses writes, fails the file that meets
// it with the system's reason and leaves no partial file; the run goes on.
TEST_F (ConversionFaults, WriteFailuresFailTheFileLeaveNothingAndTheRunGoesOn)
{
    // big holds 44100 × 3 stereo 16-bit frames (529,200 bytes of samples) and small holds 8000
    // bytes, so a 100,000-byte limit fails big and other but lets small through.
    const auto big = signal ("big.wav", { 44100.0, 2, 16, 44100 * 3, 1, {} });
    const auto small = signal ("small.wav", { 44100.0, 2, 16, 2000, 2, {} });
    const auto other = signal ("other.wav", { 44100.0, 2, 16, 44100 * 3, 3, {} });

    {
        // The fault lasts only until the closing brace, so later code writes normally.
        const WriteFaults::Scope fault (WriteFaults::Kind::diskFull, 100000);
        runOver ({ big, small, other }, 0);
    }

    EXPECT_EQ (out.findChildFiles (juce::File::findFilesAndDirectories, false, "*"), juce::Array<juce::File> { out.getChildFile ("small.wav") });
    ASSERT_EQ (model->getNumFiles(), 2);
    EXPECT_EQ (model->getFileName (0), "big.wav");
    EXPECT_EQ (model->getFileName (1), "other.wav");

    // The failure text carries the system's own message for the error behind the fault.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (model->getFailure (i), "writing failed: No space left on device");

    // Every writer meets the fault the same way, whether it fails at once or later.
    for (const auto& [kind, bytes, reason] : { std::tuple { WriteFaults::Kind::refused, 0, "writing failed: Read-only file system" },
                                               std::tuple { WriteFaults::Kind::diskFull, 60000, "writing failed: No space left on device" } })
    {
        // Rows 1, 3, 8 and 12 select different writers. A refused fault at 0 bytes fails the first
        // write, while a full disk at 60000 fails partway through, and neither may leave a file
        // behind.
        for (const auto rowIndex : { 1, 3, 8, 12 })
        {
            SCOPED_TRACE (OutputChoices::find (rowIndex)->name);
            const WriteFaults::Scope fault (kind, bytes);
            const auto outcome = convert (*converter, big, rowIndex, out);

            EXPECT_FALSE (outcome.converted);
            EXPECT_EQ (outcome.failure, reason);
            EXPECT_EQ (numberOfFilesIn (out), 1) << "only the earlier small.wav";
        }
    }
}

// A library that throws while a file is written, as one that runs out of
// memory does, fails that file with the reason; the workers live on, hand
// the naming turn on, and convert the files after it.
TEST_F (ConversionFaults, AnExceptionFailsItsFileAndTheRunGoesOn)
{
    const auto small = signal ("small.wav", { 44100.0, 2, 16, 2000, 1, {} });
    const auto big = signal ("big.wav", { 44100.0, 2, 16, 44100 * 3, 2, {} });
    const auto other = signal ("other.wav", { 44100.0, 2, 16, 2000, 3, {} });
    // Two workers let small and other run alongside big, so the throwing worker must not stall the
    // others or their order.
    converter->setJobs (2);

    {
        const WriteFaults::Scope fault (WriteFaults::Kind::outOfMemory, 100000);
        runOver ({ small, big, other }, 0);
    }

    // The converter is shared, so the job count is put back for later tests.
    converter->setJobs (ConversionRun::defaultJobs());
    EXPECT_EQ (numberOfFilesIn (out), 2) << "no partial file is left";
    EXPECT_TRUE (out.getChildFile ("small.wav").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("other.wav").existsAsFile());
    ASSERT_EQ (model->getNumFiles(), 1);
    EXPECT_EQ (model->getFileName (0), "big.wav");
    // The out-of-memory fault reaches the model as this plain message rather than the library's
    // exception text.
    EXPECT_EQ (model->getFailure (0), "there was not enough memory to convert it");
}

// The destination folder goes while a file is being written: that file
// fails when its data cannot be made durable, before any rename, and the
// next one finds no folder.
TEST_F (ConversionFaults, ADestinationFolderRemovedDuringARunFailsTheFilesThatNeedIt)
{
    const auto source = signal ("long.wav", { 44100.0, 2, 16, 44100 * 4, 1, {} });
    const std::atomic<bool> neverStop { false };
    SampleBlock block;
    OutputNames names;
    // Row 10 writes a FLAC file.
    const auto& choice = *OutputChoices::find (10);

    // Drives one file step by step, with a stop flag that stays false, so the folder can be
    // removed after the output file exists and before it is finished.
    FileConversion conversion (converter->getFormats(), source, FileType::wav, choice, out,
                               choice.getOutputFile (source, out), names, block, neverStop);
    ASSERT_TRUE (conversion.openSource()) << conversion.getFailure();
    // Opening the output needs the claimed name from OutputNames, as a run would use it.
    ASSERT_TRUE (conversion.openOutput (names.claim (choice.getOutputFile (source, out)))) << conversion.getFailure();
    // One block is copied first so that the output is open and holds data when the folder goes.
    ASSERT_TRUE (conversion.copyNextBlock()) << conversion.getFailure();

    // Windows keeps a folder that holds a file open for writing.
    if (! out.deleteRecursively())
        GTEST_SKIP() << "this system does not remove a folder while a file in it is written";

    // The remaining blocks still copy, since the open file outlives its folder; the failure comes
    // only at finish.
    while (! conversion.hasCopiedEverything())
        ASSERT_TRUE (conversion.copyNextBlock()) << conversion.getFailure();

    EXPECT_FALSE (conversion.finish());
    EXPECT_EQ (conversion.getFailure(), "the finished file could not be made durable: No such file or directory");

    // A later file meets the missing folder at the start and fails with that message, and the
    // folder is not recreated.
    const auto next = convert (*converter, source, 10, out);
    EXPECT_FALSE (next.converted);
    EXPECT_EQ (next.failure, "the destination folder " + out.getFullPathName() + " does not exist");
    EXPECT_FALSE (out.exists());
    EXPECT_EQ (probe (source).frames, 44100 * 4) << "the source is untouched";
}

// The files change between being listed and being converted: each is
// converted as it is then, or fails with the reason.
TEST_F (ConversionFaults, SourcesChangedAfterTheyWereListedAreReadAsTheyAreNow)
{
    const TestSignal s { 44100.0, 2, 16, 44100, 1, {} };
    const juce::Array<juce::File> sources { signal ("deleted.wav", s), signal ("truncated.wav", s), signal ("piped.wav", s),
                                            signal ("junk.wav", s), signal ("replaced.wav", s) };
    juce::StringArray paths;

    for (const auto& source : sources)
        paths.add (source.getFullPathName());

    model->addFiles (paths);
    // Waits until the model has read all five files, so every one was seen as valid before it is
    // changed.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return model->getNextToRead() == 5; }));

    for (int i = 0; i < 5; ++i)
        ASSERT_EQ (model->getFailure (i), juce::String()) << "every file was readable when it was listed";

    sources[0].deleteFile();

    // Cutting the file to 1000 bytes leaves its header in place, so the header still states 1.0 s
    // while no complete sample data remains.
    ASSERT_TRUE (setFileLength (sources[1], 1000));

    // The helper's return value is the exact failure expected for this source.
    const auto notAFile = replaceWithSomethingNotAFile (sources[2]);

    sources[3].replaceWithText ("no longer audio");
    // Overwrites replaced.wav with different audio, 48 kHz mono 24-bit with 4800 frames, which the
    // output must reflect rather than the listed properties.
    signal ("replaced.wav", { 48000.0, 1, 24, 4800, 2, {} });

    // Row 1 writes a WAV output, hence out/replaced.wav.
    converter->start (model->getRunSources(), out, 1);
    ASSERT_TRUE (finishRun (*converter, *model));

    EXPECT_EQ (out.findChildFiles (juce::File::findFilesAndDirectories, false, "*"),
               juce::Array<juce::File> { out.getChildFile ("replaced.wav") });
    EXPECT_EQ (probe (out.getChildFile ("replaced.wav")).sampleRate, 48000.0);
    EXPECT_EQ (probe (out.getChildFile ("replaced.wav")).frames, 4800);

    // Four failed files remain, in the order they were added, with replaced.wav gone after
    // converting.
    ASSERT_EQ (model->getNumFiles(), 4);
    EXPECT_EQ (model->getFailure (0), "the file does not exist");
    EXPECT_EQ (model->getFailure (1), "damaged: the file ends after 0.0 s of the 1.0 s its header states");
    EXPECT_EQ (model->getFailure (2), notAFile);
    EXPECT_EQ (model->getFailure (3), "not a readable WAV file: it has no RIFF WAVE header");
}

// An RF64 file over 4 GB, made quickly as a header over a sparse file:
// every frame the ds64 chunk states is converted.
TEST_F (ConversionFaults, AWavOver4GBIsConvertedWithItsWholeLength)
{
    constexpr juce::uint32 channels = 64;
    constexpr juce::uint32 bytesPerSample = 4;
    constexpr juce::uint64 frames = 16800000;
    // 16,800,000 frames × 64 channels × 4 bytes = 4,300,800,000 bytes, just over the 4,294,967,295
    // a 32-bit size can hold.
    constexpr auto dataBytes = frames * channels * bytesPerSample;
    static_assert (dataBytes > 0xffffffffull);

    juce::MemoryOutputStream header;
    header.write ("RF64", 4);
    // −1 (all bits set) marks the 32-bit RIFF size as unused, so the real size has to come from
    // ds64.
    header.writeInt (-1);
    header.write ("WAVE", 4);
    header.write ("ds64", 4);
    // 28 bytes: three 64-bit sizes (RIFF, data, sample count) and a 32-bit table length of 0.
    header.writeInt (28);
    // The header before the data is 80 bytes: 12 for RF64/size/WAVE, 36 for ds64, 24 for fmt and 8
    // for the data chunk's header. The RIFF size leaves out the first 8, giving dataBytes + 72.
    header.writeInt64 ((juce::int64) dataBytes + 72);
    header.writeInt64 ((juce::int64) dataBytes);
    header.writeInt64 ((juce::int64) frames);
    header.writeInt (0);
    header.write ("fmt ", 4);
    header.writeInt (16);
    header.writeShort (1);
    header.writeShort ((short) channels);
    // Byte rate 48000 × 256 = 12,288,000 and block align 64 × 4 = 256, for 32-bit integer PCM
    // (format tag 1).
    header.writeInt (48000);
    header.writeInt ((int) (48000 * channels * bytesPerSample));
    header.writeShort ((short) (channels * bytesPerSample));
    header.writeShort ((short) (bytesPerSample * 8));
    header.write ("data", 4);
    // The data chunk's 32-bit size is also −1, so the length can only be read from ds64.
    header.writeInt (-1);

    const auto source = folder["long.wav"];
    source.replaceWithData (header.getData(), header.getDataSize());
    // Extends the file to the header plus all the data bytes without writing them; the unwritten
    // bytes read as zeros.
    ASSERT_TRUE (setFileLength (source, (juce::int64) (header.getDataSize() + dataBytes)));

    const auto properties = converter->readProperties (source, FileType::wav);
    EXPECT_EQ (properties.failure, juce::String());
    // 16,800,000 frames at 48000 Hz are 350 seconds, so the length read must come from the 64-bit
    // count.
    EXPECT_EQ (properties.lengthInSamples, (juce::int64) 350 * 48000);

    const auto outcome = convert (*converter, source, 10, out);
    ASSERT_TRUE (outcome.converted) << outcome.failure;

    // The output is read back with the format row 10 writes, to check that every frame arrived
    // rather than a length cut to 32 bits.
    std::unique_ptr<juce::AudioFormatReader> reader (converter->getFormats().getWriterFormat (*OutputChoices::find (10))
                                                         ->createReaderFor (outcome.output.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) frames);
    EXPECT_EQ (reader->sampleRate, 48000.0);
}
