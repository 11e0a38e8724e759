/*
 * Checks how the Converter reads source files: each test builds WAV, AIFF, FLAC, Ogg or MP3 files
 * in a temporary folder, using external encoders where needed, and often damages or rewrites their
 * bytes. It then compares the failure text from readProperties with the outcome of convertOneFile.
 * The fixture's folder, out folder and converter are shared by every step of a test. After a
 * failure, filesLeftInOut confirms that no output was written. The byte helpers edit headers at
 * offsets found by searching for chunk identifiers.
 */
#include "conversion/converter.h"
#include "support/audio_fixtures.h"
#include "support/one_file.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    /** Reads a file's properties as the files model does. */
    SourceProperties readEntry (const Converter& converter, const juce::File& file)
    {
        return converter.readProperties (file, converter.getFormats().getFileType (file.getFullPathName()));
    }

    // A fresh OutputNames for each call, so naming state never carries from one conversion in a
    // test to the next.
    OneFileResult convert (const Converter& converter, const juce::File& source, int rowIndex, const juce::File& folder)
    {
        OutputNames names;
        return convertOneFile (converter.getFormats(), source, rowIndex, folder, names);
    }

    juce::MemoryBlock load (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    // Returns the file so a case can be built and named in one expression.
    juce::File save (const juce::File& file, const void* data, size_t size)
    {
        file.replaceWithData (data, size);
        return file;
    }

    // The jmin means a size beyond the end copies the whole file.
    juce::File keepFirstBytes (const juce::File& from, const juce::File& to, size_t size)
    {
        const auto data = load (from);
        return save (to, data.getData(), juce::jmin (size, data.getSize()));
    }

    // Linear search from an offset; with no match it records a test failure and returns 0, so
    // offsets derived from it then point into the file's start.
    size_t find (const juce::MemoryBlock& data, const char* text, size_t from = 0)
    {
        const auto length = std::strlen (text);

        // The bound i + length <= size keeps memcmp inside the block.
        for (auto i = from; i + length <= data.getSize(); ++i)
            if (std::memcmp (data.begin() + i, text, length) == 0)
                return i;

        ADD_FAILURE() << "no " << text << " in the file";
        return 0;
    }

    // Least significant byte first: 0x11223344 is written as 44 33 22 11.
    void putLittleEndian32 (juce::MemoryBlock& data, size_t offset, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            data[offset + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
    }

    // Most significant byte first over numBytes bytes, e.g. 24336 in two bytes gives 0x5f 0x10.
    void putBigEndian (juce::MemoryBlock& data, size_t offset, juce::uint64 value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            data[offset + (size_t) i] = (char) ((value >> (8 * (numBytes - 1 - i))) & 0xff);
    }

    /** Where the MPEG-1 layer III frames of a file that starts with its first frame begin. */
    std::vector<size_t> mp3FrameStarts (const juce::MemoryBlock& data)
    {
        // MPEG-1 layer III bit rates in kbit/s, indexed by the header's four-bit field, and sample
        // rates indexed by its two-bit field.
        constexpr int bitRates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
        constexpr int sampleRates[] = { 44100, 48000, 32000 };
        std::vector<size_t> starts;

        for (size_t position = 0; position + 4 <= data.getSize();)
        {
            const auto* header = reinterpret_cast<const juce::uint8*> (data.begin() + position);

            // The frame sync plus the MPEG-1 layer III bits; anything else ends the walk, so
            // trailing tags stop it.
            if (header[0] != 0xff || (header[1] & 0xfe) != 0xfa)
                break;

            starts.push_back (position);
            // Frame length is 144000 × kbit/s / rate plus the padding bit, e.g. 128 kbit/s at
            // 44100 Hz gives 417 bytes, or 418 when padded.
            position += (size_t) (144000 * bitRates[header[2] >> 4] / sampleRates[(header[2] >> 2) & 3] + ((header[2] >> 1) & 1));
        }

        // Ensures the file really began with a frame and the walk went on past it.
        EXPECT_GT (starts.size(), 10u);
        return starts;
    }

    // where is a fraction of the frame count: 0.5 of 300 frames picks the start of frame 150.
    size_t frameStartNear (const juce::MemoryBlock& data, double where)
    {
        const auto starts = mp3FrameStarts (data);
        return starts[(size_t) ((double) starts.size() * where)];
    }

    juce::int64 framesIn (const juce::File& file)
    {
        return probe (file).frames;
    }

    // Each test gets its own temporary folder. folder is declared before out, so it exists when
    // out is initialised from it. The constructor creates out, so the conversions write into an
    // empty folder.
    struct SourceReaders : public ::testing::Test
    {
        SourceReaders()
        {
            out.createDirectory();
        }

        juce::File signal (const juce::String& name, const TestSignal& s)
        {
            return writeSignal (folder[name], *formatFor (folder[name]), s);
        }

        // Runs lame with the given options from the wav into the named file; the exit status is
        // checked, and the path is returned either way.
        juce::File encodeMp3 (const juce::File& wav, const juce::String& name, const juce::StringArray& options)
        {
            juce::StringArray arguments { "lame", "--quiet" };
            arguments.addArray (options);
            arguments.add (wav.getFullPathName());
            arguments.add (folder[name].getFullPathName());
            EXPECT_EQ (run (arguments), 0);
            return folder[name];
        }

        int filesLeftInOut() const
        {
            return out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
        }

        TemporaryFolder folder;
        juce::File out = folder["out"];
        Converter converter;
    };
}

// A file whose header promises more than it holds fails on every row, with
// how much was there, and writes nothing: no silence is made up for the rest.
TEST_F (SourceReaders, AnUncompressedFileThatEndsBeforeItsHeaderSaysFailsOnEveryRow)
{
    // 441000 frames at 44100 Hz is the ten seconds the header will state.
    const TestSignal tenSeconds { 44100.0, 2, 16, 441000, 1, {} };
    const auto wav = signal ("ten.wav", tenSeconds);
    const auto aiff = signal ("ten.aiff", tenSeconds);

    const auto wavData = load (wav);
    const auto aiffData = load (aiff);
    // One second of 16-bit stereo is 44100 × 2 channels × 2 bytes = 176400 bytes.
    const auto oneSecond = (size_t) 44100 * 4;

    // The header is kept whole and the audio is cut after one second: 8 bytes past "data" skip its
    // id and size, and 16 past "SSND" also skip its offset and block-size fields.
    const juce::File cut[] = {
        keepFirstBytes (wav, folder["cut.wav"], find (wavData, "data") + 8 + oneSecond),
        keepFirstBytes (aiff, folder["cut.aiff"], find (aiffData, "SSND") + 16 + oneSecond),
    };

    for (const auto& file : cut)
    {
        SCOPED_TRACE (file.getFileName());
        const auto expected = juce::String ("damaged: the file ends after 1.0 s of the 10.0 s its header states");
        EXPECT_EQ (readEntry (converter, file).failure, expected);

        // Every row index gives the same failure as reading the properties.
        for (int row = 0; row < 13; ++row)
        {
            const auto outcome = convert (converter, file, row, out);
            EXPECT_FALSE (outcome.converted) << row;
            EXPECT_EQ (outcome.failure, expected) << row;
        }

        EXPECT_EQ (filesLeftInOut(), 0);
    }
}

// Damage that only decoding finds fails the conversion with what happened
// and how far the file could be read.
TEST_F (SourceReaders, CompressedFilesThatAreCutOrCorruptFailWithTheReason)
{
    const TestSignal tenSeconds { 44100.0, 2, 16, 441000, 2, {} };
    const auto flac = signal ("ten.flac", tenSeconds);
    // Made through the format found for an .ogg name; its extra argument is passed as given.
    const auto ogg = writeSignal (folder["ten.ogg"], *formatFor (folder["x.ogg"]), tenSeconds, 4);
    const auto mp3 = encodeMp3 (signal ("ten.wav", tenSeconds), "ten.mp3", { "-b", "128" });
    // With -p lame adds a CRC to each frame, so a changed byte in the protected part is
    // detectable.
    const auto mp3WithChecksums = encodeMp3 (folder["ten.wav"], "crc.mp3", { "-b", "128", "-p" });

    // Flips bit 4 of one byte. In an MP3 with CRCs the 4-byte header and 2-byte CRC come first, so
    // offset 8 lies in the side information the CRC covers.
    const auto flip = [this] (const juce::File& from, const juce::String& name, double where, int offset)
    {
        auto data = load (from);

        // In an MP3, a byte of the side information of a frame in the middle.
        const auto position = from.hasFileExtension ("mp3") ? frameStartNear (data, where)
                                                            : (size_t) ((double) data.getSize() * where);

        data[position + (size_t) offset] ^= 0x10;
        return save (folder[name], data.getData(), data.getSize());
    };

    // FLAC's STREAMINFO checksum sits 18 bytes into its body, after the marker and block header.
    auto wrongChecksum = load (flac);
    wrongChecksum[8 + 18] ^= 0x01;

    struct Case { juce::File file; const char* reasonStart; const char* reasonPart; };

    const Case cases[] = {
        { keepFirstBytes (flac, folder["cut.flac"], (size_t) flac.getSize() / 2),
          "damaged: the file ends after ", " of the 10.0 s its header states" },
        { flip (flac, "corrupt.flac", 0.6, 0), "damaged: ", "FLAC" },
        { save (folder["checksum.flac"], wrongChecksum.getData(), wrongChecksum.getSize()),
          "damaged: ", "does not match the checksum in its header" },
        { keepFirstBytes (ogg, folder["cut.ogg"], (size_t) ogg.getSize() / 2),
          "damaged: the file ends inside an Ogg page after ", " s" },
        { flip (ogg, "corrupt.ogg", 0.6, 0), "damaged: the Ogg stream has a gap or a corrupt page after ", " s" },
        { keepFirstBytes (mp3, folder["cut.mp3"], (size_t) mp3.getSize() / 2 + 7),
          "damaged: the file ends inside an MPEG frame after ", " s" },
        { flip (mp3WithChecksums, "corrupt.mp3", 0.5, 8), "damaged: an MPEG frame fails its checksum after ", " s" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto entry = readEntry (converter, c.file);
        const auto outcome = convert (converter, c.file, 10, out);

        // Some damage is found when the properties are read, the rest only while decoding; the
        // reason is taken from whichever reported it.
        const auto& reason = entry.failure.isNotEmpty() ? entry.failure : outcome.failure;
        EXPECT_FALSE (outcome.converted);
        EXPECT_TRUE (reason.startsWith (c.reasonStart) && reason.contains (c.reasonPart)) << reason;
        EXPECT_EQ (outcome.failure, reason) << "reading the properties and converting agree";
        EXPECT_EQ (filesLeftInOut(), 0);
    }
}

// Opening an MP3 or an Ogg file walks the whole file, which takes seconds
// for a long one on a cold disk: a stop request ends the walk, and a
// conversion stopped there counts as stopped, not failed, and leaves nothing.
TEST_F (SourceReaders, AStopRequestEndsTheWalkOverACompressedFile)
{
    const TestSignal oneSecond { 44100.0, 2, 16, 44100, 5, {} };
    const auto ogg = writeSignal (folder["one.ogg"], *formatFor (folder["x.ogg"]), oneSecond, 4);
    const auto mp3 = encodeMp3 (signal ("one.wav", oneSecond), "one.mp3", { "-b", "128" });
    // The stop is already requested before either read begins.
    const StopRequest stop { true };

    for (const auto& file : { mp3, ogg })
    {
        SCOPED_TRACE (file.getFileName());
        const auto type = converter.getFormats().getFileType (file.getFullPathName());
        // Without the stop the same file is readable, so the later failure comes from the stop
        // alone.
        ASSERT_TRUE (converter.readProperties (file, type).isReadable());

        const auto properties = converter.readProperties (file, type, stop);
        EXPECT_TRUE (properties.stopped);
        EXPECT_FALSE (properties.isReadable());

        OutputNames names;
        const auto result = convertOneFile (converter.getFormats(), file, 0, out, names, stop);
        EXPECT_FALSE (result.converted);
        EXPECT_TRUE (result.stopped);
        // A stopped conversion carries no failure text.
        EXPECT_EQ (result.failure, "");
        EXPECT_EQ (filesLeftInOut(), 0);
    }
}

// An MP3 whose frame count promises more frames than follow fails; one
// that has none gets its length from its frames.
TEST_F (SourceReaders, Mp3LengthsComeFromTheFramesNotFromAGuess)
{
    // Nine seconds of two sines at 44100 Hz stereo, the source for both encodes.
    ASSERT_EQ (run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", folder["nine.wav"].getFullPathName(),
                      "synth", "9", "sine", "300", "sine", "3000" }), 0);

    const auto tagged = encodeMp3 (folder["nine.wav"], "tagged.mp3", { "-V", "2" });
    // -t leaves out the frame-count tag, so only walking the frames can give the length.
    const auto untagged = encodeMp3 (folder["nine.wav"], "untagged.mp3", { "-V", "2", "-t" });

    const auto taggedEntry = readEntry (converter, tagged);
    const auto untaggedEntry = readEntry (converter, untagged);
    EXPECT_NEAR (taggedEntry.getLengthInSeconds(), 9.0, 0.05);
    EXPECT_NEAR (untaggedEntry.getLengthInSeconds(), 9.0, 0.05) << "the framework guessed 3.2s from the first frame";

    const auto outcome = convert (converter, untagged, 1, out);
    ASSERT_TRUE (outcome.converted) << outcome.failure;

    // Without the tag the encoder's delay and padding stay: at most two frames more.
    const auto frames = framesIn (outcome.output);
    // Between 396900 frames and 396900 + 2304 frames.
    EXPECT_GE (frames, 9 * 44100);
    EXPECT_LE (frames, 9 * 44100 + 2 * 1152);

    // Cut at a frame boundary, so that only the frame count tells.
    const auto data = load (tagged);
    // Cut at the start of the frame a third of the way in, so no frame is partial; the tag still
    // states 9.0 s.
    const auto cut = save (folder["cut.mp3"], data.getData(), frameStartNear (data, 1.0 / 3.0));
    const auto failure = readEntry (converter, cut).failure;
    EXPECT_TRUE (failure.startsWith ("damaged: the file ends after ") && failure.endsWith (" of the 9.0 s its header states"))
        << failure;
}

// Tags, and junk between the frames, are stepped over; they add nothing and take nothing.
TEST_F (SourceReaders, Mp3TagsAndJunkBetweenFramesAreNotAudioAndNotDamage)
{
    const auto wav = signal ("two.wav", { 44100.0, 2, 16, 88200, 3, {} });
    // -t keeps the plain file free of a frame-count tag; the tagged copy adds ID3 tags and 300
    // bytes of ID3v2 padding.
    const auto plain = encodeMp3 (wav, "plain.mp3", { "-b", "128", "-t" });
    const auto tagged = encodeMp3 (wav, "tagged.mp3", { "-b", "128", "-t", "--tt", "Title", "--ta", "Artist",
                                                        "--add-id3v2", "--pad-id3v2-size", "300" });

    // Junk in the middle of the frames, where a damaged copy would have some.
    const auto data = load (plain);
    const auto position = frameStartNear (data, 0.5);

    juce::MemoryOutputStream withJunk;
    withJunk.write (data.getData(), position);
    // 700 bytes of 0x21, which is never 0xff and so cannot look like a frame sync, inserted at a
    // frame start.
    withJunk.writeRepeatedByte (0x21, 700);
    withJunk.write (data.begin() + position, data.getSize() - position);
    const auto junk = save (folder["junk.mp3"], withJunk.getData(), withJunk.getDataSize());

    // The untagged, undamaged file's conversion is the reference for both others.
    const auto expected = convert (converter, plain, 1, out);
    ASSERT_TRUE (expected.converted) << expected.failure;
    const auto expectedSamples = decodeWithFfmpeg (expected.output);

    for (const auto& file : { tagged, junk })
    {
        SCOPED_TRACE (file.getFileName());
        const auto outcome = convert (converter, file, 1, out);
        ASSERT_TRUE (outcome.converted) << outcome.failure;
        // Neither tags nor junk changes the number of frames.
        EXPECT_EQ (framesIn (outcome.output), framesIn (expected.output));

        if (file == tagged)
        {
            // Sample for sample the same audio; the two files' names seed
            // different dither, which each puts up to 1.5 steps away.
            const auto samples = decodeWithFfmpeg (outcome.output);
            ASSERT_EQ (samples.size(), expectedSamples.size());

            for (size_t i = 0; i < samples.size(); ++i)
                ASSERT_LE (std::abs ((double) samples[i] - (double) expectedSamples[i]) / 256.0, 3.0) << i;
        }
    }
}

// Headers outside what the readers decode are refused when the properties
// are read, before a byte of audio is, and say what is wrong.
TEST_F (SourceReaders, ImpossibleHeadersAreRefusedWithTheReason)
{
    const auto wav = load (signal ("plain.wav", { 44100.0, 2, 16, 1000, 4, {} }));
    const auto aiff = load (signal ("plain.aiff", { 44100.0, 2, 16, 1000, 4, {} }));
    const auto flac = load (signal ("plain.flac", { 44100.0, 2, 16, 1000, 4, {} }));

    // Offsets of the chunk bodies, 8 bytes past each id and size. In "fmt ", +0 is the format tag,
    // +2 the channels, +4 the sample rate and +14 the bits per sample. In COMM, +0 is the
    // channels, +6 the sample size and +18 the end of a plain AIFF body.
    const auto wavFormat = find (wav, "fmt ") + 8;
    const auto common = find (aiff, "COMM") + 8;

    struct Case { const char* name; juce::MemoryBlock data; const char* reason; };
    std::vector<Case> cases;

    // Each case edits its own copy of the source bytes.
    const auto add = [&cases] (const char* name, const juce::MemoryBlock& from, auto&& change, const char* reason)
    {
        auto data = from;
        change (data);
        cases.push_back ({ name, data, reason });
    };

    add ("hang.aiff", aiff, [&] (auto& d) { putBigEndian (d, common + 6, 24336, 2); },
         "not a readable AIFF file: 24336-bit samples");
    add ("channels.aiff", aiff, [&] (auto& d) { putBigEndian (d, common, 0, 2); },
         "not a readable AIFF file: no channels");
    // Form type AIFF becomes AIFC, the compression id "ima4" goes after the 18-byte body, and the
    // COMM size 4 bytes before the body becomes 22.
    add ("compressed.aiff", aiff, [&] (auto& d) { d[8 + 3] = 'C'; d.insert ("ima4", 4, common + 18); putBigEndian (d, common - 4, 22, 4); },
         "not a readable AIFF file: compressed audio ('ima4')");
    add ("bits.wav", wav, [&] (auto& d) { d[wavFormat + 14] = 72; d[wavFormat + 15] = 0; },
         "not a readable WAV file: 72-bit samples");
    add ("channels.wav", wav, [&] (auto& d) { d[wavFormat + 2] = 0; d[wavFormat + 3] = 0; },
         "not a readable WAV file: no channels");
    // Only the low byte of the channel count is set, giving 200.
    add ("many.wav", wav, [&] (auto& d) { d[wavFormat + 2] = (char) 200; },
         "not a readable WAV file: 200 channels (at most 64 are read)");
    add ("rate.wav", wav, [&] (auto& d) { putLittleEndian32 (d, wavFormat + 4, 0); },
         "not a readable WAV file: a sample rate of 0 Hz");
    add ("adpcm.wav", wav, [&] (auto& d) { d[wavFormat] = 0x11; },
         "not a readable WAV file: compressed audio (format 0x0011)");

    // STREAMINFO's 36-bit total: 68,719,412,428 frames in a file of a few kilobytes.
    add ("huge.flac", flac, [&] (auto& d)
    {
        // STREAMINFO's body starts 8 bytes in, and its 36-bit total begins in the low nibble of
        // body byte 13.
        const auto totalAt = (size_t) 8 + 13;
        // Keeps the high nibble, which belongs to the bits-per-sample field, and sets the total's
        // top four bits to 0xf.
        d[totalAt] = (char) (((juce::uint8) d[totalAt] & 0xf0) | 0x0f);
        // With the top nibble, 0xf ffff04cc is the 68719412428 frames in the stated reason.
        putBigEndian (d, totalAt + 1, 0xffff04cc, 4);
    }, "not a readable FLAC file: its header states 68719412428 sample frames, more than a file of ");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = save (folder[c.name], c.data.getData(), c.data.getSize());
        const auto failure = readEntry (converter, file).failure;
        // A prefix match, since the FLAC reason goes on after its stated start.
        EXPECT_TRUE (failure.startsWith (c.reason)) << failure;
        // Converting fails with exactly the reason found when reading the properties.
        EXPECT_EQ (convert (converter, file, 0, out).failure, failure);
    }

    EXPECT_EQ (filesLeftInOut(), 0);
}

// A recording streamed into a pipe never gets its length written; what is
// there converts, sample for sample.
TEST_F (SourceReaders, StreamedWavAndAiffWithoutALengthConvertWhatIsThere)
{
    // 30011 frames of 24-bit stereo at 48 kHz, decoded from the intact WAV as the expected
    // samples.
    const TestSignal s { 48000.0, 2, 24, 30011, 5, {} };
    const auto wav = load (signal ("plain.wav", s));
    const auto aiff = load (signal ("plain.aiff", s));
    const auto expected = decodeWithFfmpeg (folder["plain.wav"]);

    // Takes the data by value and overwrites 4-byte size fields at the given offsets, in either
    // byte order.
    const auto withSizes = [] (juce::MemoryBlock data, std::initializer_list<std::pair<size_t, juce::uint32>> sizes, bool bigEndian)
    {
        for (const auto& [offset, value] : sizes)
            bigEndian ? putBigEndian (data, offset, value, 4) : putLittleEndian32 (data, offset, value);

        return data;
    };

    // The size fields sit 4 bytes after the "data" and "SSND" ids; the COMM frame count sits 10
    // bytes after its id, after the size and 2-byte channel count.
    const auto dataSize = find (wav, "data") + 4;
    const auto soundSize = find (aiff, "SSND") + 4;
    const auto commonFrames = find (aiff, "COMM") + 10;

    // Offset 4 is the RIFF or FORM size. The cases set the lengths to all ones, to zero, or to the
    // values the sox name tags, in each format.
    const std::pair<const char*, juce::MemoryBlock> streamed[] = {
        { "unset.wav",   withSizes (wav, { { 4, 0xffffffff }, { dataSize, 0xffffffff } }, false) },
        { "zero.wav",    withSizes (wav, { { 4, 0 }, { dataSize, 0 } }, false) },
        { "sox.wav",     withSizes (wav, { { 4, 0x7ffff024 }, { dataSize, 0x7ffff000 } }, false) },
        { "zero.aiff",   withSizes (aiff, { { 4, 0 }, { commonFrames, 0 }, { soundSize, 0 } }, true) },
        { "unset.aiff",  withSizes (aiff, { { soundSize, 0xffffffff } }, true) },
        { "sox.aiff",    withSizes (aiff, { { commonFrames, 0x3f800000 }, { soundSize, 0x7f000008 } }, true) },
    };

    for (const auto& [name, data] : streamed)
    {
        SCOPED_TRACE (name);
        const auto file = save (folder[name], data.getData(), data.getSize());
        const auto outcome = convert (converter, file, 1, out);
        ASSERT_TRUE (outcome.converted) << outcome.failure;
        // The output must match the intact source sample for sample.
        EXPECT_EQ (decodeWithFfmpeg (outcome.output), expected);
        // Each case's output is removed before the next case runs.
        outcome.output.deleteFile();
    }
}

// Honest files are untouched by the checks: silence that is in the file is
// converted like any other audio, and odd sample sizes are read exactly.
TEST_F (SourceReaders, SilenceAndUnusualSampleFormatsInTheFileConvertExactly)
{
    const auto silence = folder["silence.wav"];
    // Two seconds of stereo digital silence, written by sox with -D so that no dither is added.
    ASSERT_EQ (run ({ "sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", silence.getFullPathName(), "trim", "0", "2" }), 0);

    const auto outcome = convert (converter, silence, 11, out);
    ASSERT_TRUE (outcome.converted) << outcome.failure;
    const auto samples = decodeWithFfmpeg (outcome.output);
    EXPECT_EQ (samples.size(), (size_t) 2 * 88200);
    // 88200 frames × 2 channels, every sample exactly zero.
    EXPECT_TRUE (std::all_of (samples.begin(), samples.end(), [] (juce::int32 s) { return s == 0; }));

    // sox writes these; each converts to 24-bit WAV as ffmpeg decodes it.
    const juce::StringArray kinds[] = {
        { "twelve.wav", "-b", "12" },
        { "double.wav", "-e", "floating-point", "-b", "64" },
        { "float.aifc", "-e", "floating-point", "-b", "32" },
        { "unsigned.wav", "-e", "unsigned-integer", "-b", "8" },
        { "six.aiff", "-c", "6", "-b", "24" },
    };

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind[0]);
        // A name with .wav gets a .wav file and any other an .aiff one, so float.aifc is written
        // as AIFC data into an .aiff file.
        const auto source = folder[kind[0]].withFileExtension (kind[0].contains (".wav") ? "wav" : "aiff");
        juce::StringArray sox { "sox", "-n", "-r", "22050" };

        for (int i = 1; i < kind.size(); ++i)
            sox.add (kind[i]);

        // The name's extension becomes sox's -t type.
        sox.addArray ({ "-t", kind[0].fromLastOccurrenceOf (".", false, false), source.getFullPathName(),
                        "synth", "0.5", "sine", "300", "sine", "440" });
        ASSERT_EQ (run (sox), 0);

        const auto converted = convert (converter, source, 1, out);
        ASSERT_TRUE (converted.converted) << converted.failure;
        // 0.5 s at 22050 Hz is 11025 frames.
        EXPECT_EQ (framesIn (converted.output), 11025);

        const auto expected = decodeWithFfmpeg (source);
        const auto actual = decodeWithFfmpeg (converted.output);
        const auto sourceChannels = probe (source).channels;
        // Even the six-channel source comes out as two channels.
        ASSERT_EQ (actual.size(), (size_t) 2 * 11025);

        // Each source sample, from its first two channels, in 24-bit steps:
        // deeper sources are dithered, which puts them up to 1.5 steps away.
        for (size_t frame = 0; frame < 11025; frame += 97)
            for (size_t channel = 0; channel < 2; ++channel)
                EXPECT_NEAR ((double) actual[frame * 2 + channel] / 256.0,
                             (double) expected[frame * (size_t) sourceChannels + channel] / 256.0, 1.5)
                    << frame;

        converted.output.deleteFile();
    }
}

// Only regular files are read; what else a name can stand for differs from
// one system to the next (see the platform tests).
TEST_F (SourceReaders, WhatIsNotARegularFileIsRefusedWithoutBeingRead)
{
    // A folder whose name carries an audio extension.
    folder["folder.ogg"].createDirectory();

    const std::pair<juce::File, const char*> cases[] = {
        { folder["folder.ogg"], "it is a folder, not a file" },
        { folder["missing.mp3"], "the file does not exist" },
    };

    for (const auto& [file, reason] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_EQ (readEntry (converter, file).failure, reason);
        EXPECT_EQ (convert (converter, file, 0, out).failure, reason);
    }

    // Refusing these never writes output.
    EXPECT_EQ (filesLeftInOut(), 0);
}
