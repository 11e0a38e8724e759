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

    juce::File save (const juce::File& file, const void* data, size_t size)
    {
        file.replaceWithData (data, size);
        return file;
    }

    juce::File keepFirstBytes (const juce::File& from, const juce::File& to, size_t size)
    {
        const auto data = load (from);
        return save (to, data.getData(), juce::jmin (size, data.getSize()));
    }

    size_t find (const juce::MemoryBlock& data, const char* text, size_t from = 0)
    {
        const auto length = std::strlen (text);

        for (auto i = from; i + length <= data.getSize(); ++i)
            if (std::memcmp (data.begin() + i, text, length) == 0)
                return i;

        ADD_FAILURE() << "no " << text << " in the file";
        return 0;
    }

    void putLittleEndian32 (juce::MemoryBlock& data, size_t offset, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            data[offset + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
    }

    void putBigEndian (juce::MemoryBlock& data, size_t offset, juce::uint64 value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            data[offset + (size_t) i] = (char) ((value >> (8 * (numBytes - 1 - i))) & 0xff);
    }

    /** Where the MPEG-1 layer III frames of a file that starts with its first frame begin. */
    std::vector<size_t> mp3FrameStarts (const juce::MemoryBlock& data)
    {
        constexpr int bitRates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
        constexpr int sampleRates[] = { 44100, 48000, 32000 };
        std::vector<size_t> starts;

        for (size_t position = 0; position + 4 <= data.getSize();)
        {
            const auto* header = reinterpret_cast<const juce::uint8*> (data.begin() + position);

            if (header[0] != 0xff || (header[1] & 0xfe) != 0xfa)
                break;

            starts.push_back (position);
            position += (size_t) (144000 * bitRates[header[2] >> 4] / sampleRates[(header[2] >> 2) & 3] + ((header[2] >> 1) & 1));
        }

        EXPECT_GT (starts.size(), 10u);
        return starts;
    }

    size_t frameStartNear (const juce::MemoryBlock& data, double where)
    {
        const auto starts = mp3FrameStarts (data);
        return starts[(size_t) ((double) starts.size() * where)];
    }

    juce::int64 framesIn (const juce::File& file)
    {
        return probe (file).frames;
    }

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
    const TestSignal tenSeconds { 44100.0, 2, 16, 441000, 1, {} };
    const auto wav = signal ("ten.wav", tenSeconds);
    const auto aiff = signal ("ten.aiff", tenSeconds);

    const auto wavData = load (wav);
    const auto aiffData = load (aiff);
    const auto oneSecond = (size_t) 44100 * 4;

    const juce::File cut[] = {
        keepFirstBytes (wav, folder["cut.wav"], find (wavData, "data") + 8 + oneSecond),
        keepFirstBytes (aiff, folder["cut.aiff"], find (aiffData, "SSND") + 16 + oneSecond),
    };

    for (const auto& file : cut)
    {
        SCOPED_TRACE (file.getFileName());
        const auto expected = juce::String ("damaged: the file ends after 1.0 s of the 10.0 s its header states");
        EXPECT_EQ (readEntry (converter, file).failure, expected);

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
    const auto ogg = writeSignal (folder["ten.ogg"], *formatFor (folder["x.ogg"]), tenSeconds, 4);
    const auto mp3 = encodeMp3 (signal ("ten.wav", tenSeconds), "ten.mp3", { "-b", "128" });
    const auto mp3WithChecksums = encodeMp3 (folder["ten.wav"], "crc.mp3", { "-b", "128", "-p" });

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
          "damaged: the file ends after ", " of the 10.0 s its header states" },
        { flip (mp3WithChecksums, "corrupt.mp3", 0.5, 8), "damaged: an MPEG frame fails its checksum after ", " s" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto entry = readEntry (converter, c.file);
        const auto outcome = convert (converter, c.file, 10, out);

        const auto& reason = entry.failure.isNotEmpty() ? entry.failure : outcome.failure;
        EXPECT_FALSE (outcome.converted);
        EXPECT_TRUE (reason.startsWith (c.reasonStart) && reason.contains (c.reasonPart)) << reason;
        EXPECT_EQ (outcome.failure, reason) << "reading the properties and converting agree";
        EXPECT_EQ (filesLeftInOut(), 0);
    }
}

// Opening an MP3, Ogg Vorbis or Opus file walks the whole file, which takes seconds
// for a long one on a cold disk: a stop request ends the walk, and a
// conversion stopped there counts as stopped, not failed, and leaves nothing.
TEST_F (SourceReaders, AStopRequestEndsTheWalkOverACompressedFile)
{
    const TestSignal oneSecond { 44100.0, 2, 16, 44100, 5, {} };
    const auto ogg = writeSignal (folder["one.ogg"], *formatFor (folder["x.ogg"]), oneSecond, 4);
    const auto mp3 = encodeMp3 (signal ("one.wav", oneSecond), "one.mp3", { "-b", "128" });
    ASSERT_EQ (run ({ "opusenc", "--quiet", folder["one.wav"].getFullPathName(), folder["one.opus"].getFullPathName() }), 0);
    const StopRequest stop { true };

    for (const auto& file : { mp3, ogg, folder["one.opus"] })
    {
        SCOPED_TRACE (file.getFileName());
        const auto type = converter.getFormats().getFileType (file.getFullPathName());
        ASSERT_TRUE (converter.readProperties (file, type).isReadable());

        const auto properties = converter.readProperties (file, type, stop);
        EXPECT_TRUE (properties.stopped);
        EXPECT_FALSE (properties.isReadable());

        OutputNames names;
        const auto result = convertOneFile (converter.getFormats(), file, 0, out, names, stop);
        EXPECT_FALSE (result.converted);
        EXPECT_TRUE (result.stopped);
        EXPECT_EQ (result.failure, "");
        EXPECT_EQ (filesLeftInOut(), 0);
    }
}

// An MP3 whose frame count promises more frames than follow fails; one
// that has none gets its length from its frames.
TEST_F (SourceReaders, Mp3LengthsComeFromTheFramesNotFromAGuess)
{
    ASSERT_EQ (run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", folder["nine.wav"].getFullPathName(),
                      "synth", "9", "sine", "300", "sine", "3000" }), 0);

    const auto tagged = encodeMp3 (folder["nine.wav"], "tagged.mp3", { "-V", "2" });
    const auto untagged = encodeMp3 (folder["nine.wav"], "untagged.mp3", { "-V", "2", "-t" });

    const auto taggedEntry = readEntry (converter, tagged);
    const auto untaggedEntry = readEntry (converter, untagged);
    EXPECT_NEAR (taggedEntry.getLengthInSeconds(), 9.0, 0.05);
    EXPECT_NEAR (untaggedEntry.getLengthInSeconds(), 9.0, 0.05) << "the framework guessed 3.2s from the first frame";

    const auto outcome = convert (converter, untagged, 1, out);
    ASSERT_TRUE (outcome.converted) << outcome.failure;

    // Without the tag the encoder's delay and padding stay: at most two frames more.
    const auto frames = framesIn (outcome.output);
    EXPECT_GE (frames, 9 * 44100);
    EXPECT_LE (frames, 9 * 44100 + 2 * 1152);

    // Cut at a frame boundary, so that only the frame count tells.
    const auto data = load (tagged);
    const auto cut = save (folder["cut.mp3"], data.getData(), frameStartNear (data, 1.0 / 3.0));
    const auto failure = readEntry (converter, cut).failure;
    EXPECT_TRUE (failure.startsWith ("damaged: the file ends after ") && failure.endsWith (" of the 9.0 s its header states"))
        << failure;
}

// Tags, and junk between the frames, are stepped over; they add nothing and take nothing.
TEST_F (SourceReaders, Mp3TagsAndJunkBetweenFramesAreNotAudioAndNotDamage)
{
    const auto wav = signal ("two.wav", { 44100.0, 2, 16, 88200, 3, {} });
    const auto plain = encodeMp3 (wav, "plain.mp3", { "-b", "128", "-t" });
    const auto tagged = encodeMp3 (wav, "tagged.mp3", { "-b", "128", "-t", "--tt", "Title", "--ta", "Artist",
                                                        "--add-id3v2", "--pad-id3v2-size", "300" });

    // Junk in the middle of the frames, where a damaged copy would have some.
    const auto data = load (plain);
    const auto position = frameStartNear (data, 0.5);

    juce::MemoryOutputStream withJunk;
    withJunk.write (data.getData(), position);
    withJunk.writeRepeatedByte (0x21, 700);
    withJunk.write (data.begin() + position, data.getSize() - position);
    const auto junk = save (folder["junk.mp3"], withJunk.getData(), withJunk.getDataSize());

    // A cover picture of 3 MB in an ID3v2 tag before the frames, and an APE
    // tag and an ID3v1 tag after them.
    juce::MemoryOutputStream withPicture;
    const auto pictureBytes = 3 << 20;
    const auto frameBytes = pictureBytes + 14;
    withPicture.write ("ID3\x03\x00\x00", 6);

    // Its size in four bytes of seven bits each.

    for (const auto shift : { 21, 14, 7, 0 })
        withPicture.writeByte ((char) (((frameBytes + 10) >> shift) & 0x7f));

    withPicture.write ("APIC", 4);
    withPicture.writeIntBigEndian (frameBytes);
    withPicture.writeShort (0);
    withPicture.write ("\x00image/png\x00\x03\x00", 14);
    withPicture.writeRepeatedByte (0xff, (size_t) pictureBytes);
    withPicture.write (data.getData(), data.getSize());
    withPicture.write ("APETAGEX", 8);

    // Version 2.0, 32 bytes with no items, no header: the footer alone.
    for (const auto field : { 2000, 32, 0, 0, 0, 0 })
        withPicture.writeInt (field);

    withPicture.write ("TAG", 3);
    withPicture.writeRepeatedByte (0, 125);
    const auto picture = save (folder["picture.mp3"], withPicture.getData(), withPicture.getDataSize());

    const auto expected = convert (converter, plain, 1, out);
    ASSERT_TRUE (expected.converted) << expected.failure;
    const auto expectedSamples = decodeWithFfmpeg (expected.output);

    for (const auto& file : { tagged, junk, picture })
    {
        SCOPED_TRACE (file.getFileName());
        const auto outcome = convert (converter, file, 1, out);
        ASSERT_TRUE (outcome.converted) << outcome.failure;
        EXPECT_EQ (framesIn (outcome.output), framesIn (expected.output));

        if (file != junk)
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

    const auto wavFormat = find (wav, "fmt ") + 8;
    const auto common = find (aiff, "COMM") + 8;

    struct Case { const char* name; juce::MemoryBlock data; const char* reason; };
    std::vector<Case> cases;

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
    add ("compressed.aiff", aiff, [&] (auto& d) { d[8 + 3] = 'C'; d.insert ("ima4", 4, common + 18); putBigEndian (d, common - 4, 22, 4); },
         "not a readable AIFF file: compressed audio ('ima4')");
    add ("bits.wav", wav, [&] (auto& d) { d[wavFormat + 14] = 72; d[wavFormat + 15] = 0; },
         "not a readable WAV file: 72-bit samples");
    add ("channels.wav", wav, [&] (auto& d) { d[wavFormat + 2] = 0; d[wavFormat + 3] = 0; },
         "not a readable WAV file: no channels");
    add ("many.wav", wav, [&] (auto& d) { d[wavFormat + 2] = (char) 200; },
         "not a readable WAV file: 200 channels (at most 64 are read)");
    add ("rate.wav", wav, [&] (auto& d) { putLittleEndian32 (d, wavFormat + 4, 0); },
         "not a readable WAV file: a sample rate of 0 Hz");
    add ("mp3.wav", wav, [&] (auto& d) { d[wavFormat] = 0x55; },
         "not a readable WAV file: MPEG Layer 3 in WAV (format 0x0055) is not supported");

    // STREAMINFO's 36-bit total: 68,719,412,428 frames in a file of a few kilobytes.
    add ("huge.flac", flac, [&] (auto& d)
    {
        const auto totalAt = (size_t) 8 + 13;
        d[totalAt] = (char) (((juce::uint8) d[totalAt] & 0xf0) | 0x0f);
        putBigEndian (d, totalAt + 1, 0xffff04cc, 4);
    }, "not a readable FLAC file: its header states 68719412428 sample frames, more than a file of ");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = save (folder[c.name], c.data.getData(), c.data.getSize());
        const auto failure = readEntry (converter, file).failure;
        EXPECT_TRUE (failure.startsWith (c.reason)) << failure;
        EXPECT_EQ (convert (converter, file, 0, out).failure, failure);
    }

    EXPECT_EQ (filesLeftInOut(), 0);
}

// A recording streamed into a pipe never gets its length written; what is
// there converts, sample for sample.
TEST_F (SourceReaders, StreamedWavAndAiffWithoutALengthConvertWhatIsThere)
{
    const TestSignal s { 48000.0, 2, 24, 30011, 5, {} };
    const auto wav = load (signal ("plain.wav", s));
    const auto aiff = load (signal ("plain.aiff", s));
    const auto expected = decodeWithFfmpeg (folder["plain.wav"]);

    const auto withSizes = [] (juce::MemoryBlock data, std::initializer_list<std::pair<size_t, juce::uint32>> sizes, bool bigEndian)
    {
        for (const auto& [offset, value] : sizes)
            bigEndian ? putBigEndian (data, offset, value, 4) : putLittleEndian32 (data, offset, value);

        return data;
    };

    const auto dataSize = find (wav, "data") + 4;
    const auto soundSize = find (aiff, "SSND") + 4;
    const auto commonFrames = find (aiff, "COMM") + 10;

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
        EXPECT_EQ (decodeWithFfmpeg (outcome.output), expected);
        outcome.output.deleteFile();
    }
}

// Honest files are untouched by the checks: silence that is in the file is
// converted like any other audio, and odd sample sizes are read exactly.
TEST_F (SourceReaders, SilenceAndUnusualSampleFormatsInTheFileConvertExactly)
{
    const auto silence = folder["silence.wav"];
    ASSERT_EQ (run ({ "sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", silence.getFullPathName(), "trim", "0", "2" }), 0);

    const auto outcome = convert (converter, silence, 11, out);
    ASSERT_TRUE (outcome.converted) << outcome.failure;
    const auto samples = decodeWithFfmpeg (outcome.output);
    EXPECT_EQ (samples.size(), (size_t) 2 * 88200);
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
        const auto source = folder[kind[0]].withFileExtension (kind[0].contains (".wav") ? "wav" : "aiff");
        juce::StringArray sox { "sox", "-n", "-r", "22050" };

        for (int i = 1; i < kind.size(); ++i)
            sox.add (kind[i]);

        sox.addArray ({ "-t", kind[0].fromLastOccurrenceOf (".", false, false), source.getFullPathName(),
                        "synth", "0.5", "sine", "300", "sine", "440" });
        ASSERT_EQ (run (sox), 0);

        const auto converted = convert (converter, source, 1, out);
        ASSERT_TRUE (converted.converted) << converted.failure;
        EXPECT_EQ (framesIn (converted.output), 11025);

        const auto expected = decodeWithFfmpeg (source);
        const auto actual = decodeWithFfmpeg (converted.output);
        const auto sourceChannels = probe (source).channels;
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

    EXPECT_EQ (filesLeftInOut(), 0);
}

// The standard's compliance streams decode as its reference decoder decodes
// them, at the PSNR the compliance tests ask for, with their lengths: free
// format, intensity stereo, MPEG-2, mono, and a first frame whose reservoir
// lies before the stream.
TEST_F (SourceReaders, Mp3ComplianceStreamsDecodeAsTheReferenceDecoderDoes)
{
    struct Stream { const char* name; int samplesPerFrame; };
    const Stream streams[] = { { "l3-si", 1152 }, { "l3-he_free", 1152 }, { "l3-sin1k0db", 1152 }, { "M2L3_noise", 576 } };
    const juce::File compliance (TLK_MP3_COMPLIANCE_DIR);

    // Both as 16-bit steps: the output written with 24 bits, the reference with 16.
    const auto readAll = [] (const juce::File& file)
    {
        const auto format = formatFor (file);
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (file.createInputStream().release(), true));
        std::vector<double> samples;

        if (reader == nullptr)
            return samples;

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples.push_back ((double) buffer.getSample (0, i) * 32768.0);

        return samples;
    };

    for (const auto& stream : streams)
    {
        SCOPED_TRACE (stream.name);
        const auto outcome = convert (converter, compliance.getChildFile (juce::String (stream.name) + ".mp3"), 1, out);
        ASSERT_TRUE (outcome.converted) << outcome.failure;

        const auto decoded = readAll (outcome.output);
        const auto reference = readAll (compliance.getChildFile (juce::String (stream.name) + ".reference.flac"));
        ASSERT_FALSE (reference.empty());

        // A decoder may begin with up to two frames of silence where the
        // reservoir is missing, and end a frame early or late.
        auto bestPsnr = 0.0;
        auto bestShift = 0;

        for (int shift = -2 * stream.samplesPerFrame; shift <= 2 * stream.samplesPerFrame; shift += stream.samplesPerFrame / 2)
        {
            const auto decodedStart = (size_t) juce::jmax (0, shift);
            const auto referenceStart = (size_t) juce::jmax (0, -shift);
            const auto overlap = juce::jmin (decoded.size() - decodedStart, reference.size() - referenceStart);
            auto squares = 0.0;

            for (size_t i = 0; i < overlap; ++i)
                squares += std::pow (decoded[decodedStart + i] - reference[referenceStart + i], 2.0);

            const auto psnr = 10.0 * std::log10 (32767.0 * 32767.0 / juce::jmax (1.0e-12, squares / (double) overlap));

            if (psnr > bestPsnr)
            {
                bestPsnr = psnr;
                bestShift = shift;
            }
        }

        EXPECT_GE (bestPsnr, 96.0);
        EXPECT_LE (std::abs ((double) decoded.size() - (double) bestShift - (double) reference.size()), stream.samplesPerFrame)
            << decoded.size() << " samples against the reference's " << reference.size();
    }
}

// What people drop: an album split at a frame without re-encoding, half-rate
// and quarter-rate MPEG, Layer II, mono, and a capture that switches between
// mono and stereo all convert; a stream whose rate changes is refused.
TEST_F (SourceReaders, Mp3StreamsOfEveryKindConvertAndOnlyARateChangeIsRefused)
{
    const auto wav = signal ("four.wav", { 44100.0, 2, 16, 4 * 44100, 6, {} });
    const auto whole = load (encodeMp3 (wav, "whole.mp3", { "-b", "128" }));
    const auto untagged = load (encodeMp3 (wav, "untagged.mp3", { "-b", "128", "-t" }));
    const auto mono = load (encodeMp3 (wav, "mono.mp3", { "-b", "64", "-t", "-m", "m" }));
    const auto at48k = load (encodeMp3 (wav, "at48k.mp3", { "-b", "128", "-t", "--resample", "48" }));
    encodeMp3 (wav, "quarter-rate.mp3", { "-b", "16", "-t", "--resample", "8" });
    ASSERT_EQ (run ({ "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "mp2", "-b:a", "192k", "-f", "mp2",
                      folder["layer2.mp3"].getFullPathName() }), 0);

    // Cut at a frame header in the middle, as splitters cut: the second
    // half's first frame refers to reservoir bytes before its start.
    const auto starts = mp3FrameStarts (whole);
    const auto cutAt = starts[starts.size() / 2];
    const auto secondHalf = save (folder["second half.mp3"], whole.begin() + cutAt, whole.getSize() - cutAt);
    const auto framesInSecondHalf = (juce::int64) (starts.size() - starts.size() / 2);

    const auto joined = [this] (const char* name, const juce::MemoryBlock& first, const juce::MemoryBlock& second)
    {
        auto data = first;
        data.append (second.getData(), second.getSize());
        return save (folder[name], data.getData(), data.getSize());
    };

    struct Case { juce::File file; double rate; int channels; juce::int64 frames; const char* failure; };

    const Case cases[] = {
        { secondHalf,                                  44100.0, 2, framesInSecondHalf * 1152, "" },
        { folder["quarter-rate.mp3"],                   8000.0, 2, -1,                        "" },
        { folder["layer2.mp3"],                        44100.0, 2, -1,                        "" },
        { folder["mono.mp3"],                          44100.0, 1, -1,                        "" },
        { joined ("mono then stereo.mp3", mono, untagged), 44100.0, 2, -1,                    "" },
        { joined ("rate change.mp3", untagged, at48k),     0.0,     0, 0,
          "not a readable MP3 file: its sample rate changes from 44100 to 48000 Hz after " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto entry = readEntry (converter, c.file);
        const auto outcome = convert (converter, c.file, 0, out);

        if (juce::String (c.failure).isNotEmpty())
        {
            EXPECT_TRUE (entry.failure.startsWith (c.failure)) << entry.failure;
            EXPECT_FALSE (outcome.converted);
            continue;
        }

        ASSERT_TRUE (outcome.converted) << outcome.failure;
        EXPECT_EQ (entry.sampleRate, c.rate);
        const auto written = probe (outcome.output);
        EXPECT_EQ (written.sampleRate, c.rate);
        EXPECT_EQ (written.channels, 2);
        EXPECT_EQ (written.frames, entry.lengthInSamples);

        // The whole four seconds, give or take the encoders' delay and padding.
        if (c.frames < 0)
        {
            EXPECT_NEAR ((double) entry.lengthInSamples / c.rate, c.file.getFileName().startsWith ("mono then") ? 8.0 : 4.0, 0.2);
        }
        else
        {
            EXPECT_EQ (entry.lengthInSamples, c.frames);
        }

        // A mono stream stays exactly mono; a mono stretch in a stereo one
        // has both channels alike but for their dither.
        const auto samples = decodeWithFfmpeg (outcome.output);
        const auto monoFrames = c.channels == 1 ? samples.size() / 2 : c.file.getFileName().startsWith ("mono then") ? samples.size() / 4 : 0;

        for (size_t frame = 0; frame < monoFrames; ++frame)
            ASSERT_LE (std::abs ((double) samples[frame * 2] - (double) samples[frame * 2 + 1]) / 65536.0, c.channels == 1 ? 0.0 : 2.0)
                << frame;
    }
}

// Telephony and old sample libraries: A-law, µ-law, IMA and Microsoft ADPCM
// and GSM 6.10 in WAV convert to the samples another decoder gives, at 16
// bits; cut short, they fail as damaged. IMA ADPCM is held to sox, which
// computes each step as the IMA's algorithm does, shifts and adds, as
// libsndfile does; ffmpeg's decoder rounds it more finely and differs by a
// few steps.
TEST_F (SourceReaders, CompressedWavConvertsToTheSamplesAnotherDecoderGives)
{
    // Noise at half scale, as speech and music give the codecs; full-scale
    // noise would only tell how each decoder clips.
    const auto voice = folder["voice.wav"];
    const auto music = folder["music.wav"];
    ASSERT_EQ (run ({ "sox", "-n", "-r", "8000", "-c", "1", "-b", "16", voice.getFullPathName(), "synth", "1.25", "pinknoise", "gain", "-6" }), 0);
    ASSERT_EQ (run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", music.getFullPathName(), "synth", "0.7", "pinknoise", "gain", "-6" }), 0);

    const auto decodeWithSox = [] (const juce::File& file)
    {
        const auto raw = file.getSiblingFile (file.getFileName() + ".sox.raw");
        EXPECT_EQ (run ({ "sox", file.getFullPathName(), "-t", "s32", raw.getFullPathName() }), 0);
        juce::MemoryBlock data;
        raw.loadFileAsData (data);
        raw.deleteFile();
        std::vector<juce::int32> samples (data.getSize() / sizeof (juce::int32));
        std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (juce::int32));
        return samples;
    };

    struct Case { const char* name; const char* codec; const juce::File& source; bool heldToSox; };
    const Case cases[] = {
        { "alaw.wav",  "pcm_alaw",      voice, false },
        { "mulaw.wav", "pcm_mulaw",     voice, false },
        { "ima.wav",   "adpcm_ima_wav", music, true },
        { "ms.wav",    "adpcm_ms",      music, false },
        { "gsm.wav",   "libgsm_ms",     voice, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (run ({ "ffmpeg", "-v", "error", "-y", "-i", c.source.getFullPathName(), "-c:a", c.codec,
                          folder[c.name].getFullPathName() }), 0);

        const auto entry = readEntry (converter, folder[c.name]);
        ASSERT_TRUE (entry.isReadable()) << entry.failure;
        EXPECT_EQ (entry.bitDepth, 16u);

        const auto outcome = convert (converter, folder[c.name], 0, out);
        ASSERT_TRUE (outcome.converted) << outcome.failure;

        // Mono comes out on both channels.
        const auto expected = c.heldToSox ? decodeWithSox (folder[c.name]) : decodeWithFfmpeg (folder[c.name]);
        const auto written = decodeWithFfmpeg (outcome.output);
        const auto sourceChannels = probe (folder[c.name]).channels;
        ASSERT_EQ (written.size() / 2, expected.size() / (size_t) sourceChannels);

        for (size_t frame = 0; frame < written.size() / 2; ++frame)
            for (size_t channel = 0; channel < 2; ++channel)
                ASSERT_EQ (written[frame * 2 + channel], expected[frame * (size_t) sourceChannels + juce::jmin (channel, (size_t) sourceChannels - 1)])
                    << "frame " << frame;

        const auto cut = keepFirstBytes (folder[c.name], folder[juce::String ("cut ") + c.name], (size_t) folder[c.name].getSize() / 2);
        const auto failure = readEntry (converter, cut).failure;
        EXPECT_TRUE (failure.startsWith ("damaged: the file ends after ") && failure.endsWith (" its header states")) << failure;
    }
}

namespace
{
    /** Sets the checksum of the Ogg page that begins at offset, after its bytes changed. */
    void fixOggPageChecksum (juce::MemoryBlock& data, size_t offset)
    {
        const auto* page = reinterpret_cast<const juce::uint8*> (data.begin() + offset);
        auto length = (size_t) 27 + page[26];

        for (size_t i = 0; i < page[26]; ++i)
            length += page[27 + i];

        putLittleEndian32 (data, offset + 22, 0);
        juce::uint32 crc = 0;

        for (size_t i = 0; i < length; ++i)
        {
            crc ^= (juce::uint32) page[i] << 24;

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }

        putLittleEndian32 (data, offset + 22, crc);
    }
}

// An .ogg may hold Vorbis, Opus or FLAC, and .opus and .oga files are Ogg
// too: the reader goes by what the file holds. Opus comes out at 48 kHz,
// trimmed to its exact length and with its header's gain, as libopus's own
// decoder gives it; Ogg FLAC comes out exact. A chain of Opus streams with
// the same channels converts whole.
TEST_F (SourceReaders, OggHoldingOpusOrFlacConvertsWhateverItIsNamed)
{
    const auto music = folder["music.wav"];
    const auto voice = folder["voice.wav"];
    ASSERT_EQ (run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", music.getFullPathName(), "synth", "2.3", "pinknoise", "gain", "-6" }), 0);
    ASSERT_EQ (run ({ "sox", "-n", "-r", "16000", "-c", "1", "-b", "16", voice.getFullPathName(), "synth", "1.7", "sine", "300", "gain", "-3" }), 0);

    const auto opus = [this] (const juce::File& from, const char* name)
    {
        EXPECT_EQ (run ({ "opusenc", "--quiet", from.getFullPathName(), folder[name].getFullPathName() }), 0);
        return folder[name];
    };

    const auto musicOpus = opus (music, "music.opus");
    const auto voiceOgg = opus (voice, "voice message.ogg");
    ASSERT_EQ (run ({ "flac", "-s", "--ogg", music.getFullPathName(), "-o", folder["music.oga"].getFullPathName() }), 0);
    folder["music.oga"].copyFileTo (folder["flac inside.ogg"]);

    // Louder by 6 dB, as the header may ask.
    auto louder = load (voiceOgg);
    const auto head = find (louder, "OpusHead");
    louder[head + 16] = 0x00;
    louder[head + 17] = 0x06;
    fixOggPageChecksum (louder, 0);
    const auto withGain = save (folder["with gain.opus"], louder.getData(), louder.getSize());

    // Each encoding picks a serial number of its own, as a chain's links need.
    auto chain = load (musicOpus);
    const auto second = load (opus (music, "second.opus"));
    chain.append (second.getData(), second.getSize());
    const auto chained = save (folder["chained.opus"], chain.getData(), chain.getSize());
    auto repeated = load (musicOpus);
    repeated.append (load (musicOpus).getData(), load (musicOpus).getSize());
    const auto sameSerial = save (folder["same serial.opus"], repeated.getData(), repeated.getSize());
    auto mixed = load (voiceOgg);
    mixed.append (load (musicOpus).getData(), load (musicOpus).getSize());
    const auto mixedChain = save (folder["mixed chain.opus"], mixed.getData(), mixed.getSize());

    const auto decodeWithOpusdec = [this] (const juce::File& file)
    {
        const auto decoded = folder[file.getFileName() + ".opusdec.wav"];
        EXPECT_EQ (run ({ "opusdec", "--quiet", "--float", "--rate", "48000", file.getFullPathName(), decoded.getFullPathName() }), 0);
        return decodeWithFfmpeg (decoded);
    };

    struct Case { juce::File file; const char* contentName; int channels; bool exactTo; };
    const Case cases[] = {
        { musicOpus,         "Opus",     2, false },
        { voiceOgg,          "Opus",     1, false },
        { withGain,          "Opus",     1, false },
        { chained,           "Opus",     2, false },
        { folder["music.oga"],       "Ogg FLAC", 2, true },
        { folder["flac inside.ogg"], "Ogg FLAC", 2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto entry = readEntry (converter, c.file);
        ASSERT_TRUE (entry.isReadable()) << entry.failure;
        EXPECT_EQ (entry.contentName, c.contentName);

        const auto outcome = convert (converter, c.file, 1, out);
        ASSERT_TRUE (outcome.converted) << outcome.failure;

        const auto written = decodeWithFfmpeg (outcome.output);
        const auto expected = c.exactTo ? decodeWithFfmpeg (music) : decodeWithOpusdec (c.file);
        EXPECT_EQ (probe (outcome.output).sampleRate, c.exactTo ? 44100.0 : 48000.0);
        ASSERT_EQ (written.size() / 2, expected.size() / (size_t) c.channels);

        // Exact, or within a 16-bit step of libopus's own decoding; mono on both channels.
        const auto tolerance = c.exactTo ? 0.0 : 65536.0;

        for (size_t frame = 0; frame < written.size() / 2; ++frame)
            for (size_t channel = 0; channel < 2; ++channel)
                ASSERT_LE (std::abs ((double) written[frame * 2 + channel]
                                     - (double) expected[frame * (size_t) c.channels + juce::jmin (channel, (size_t) c.channels - 1)]),
                           tolerance) << "frame " << frame;
    }

    EXPECT_TRUE (readEntry (converter, mixedChain).failure.endsWith ("its chained streams differ in channels"))
        << readEntry (converter, mixedChain).failure;
    EXPECT_EQ (readEntry (converter, sameSerial).failure, "not a readable Opus file: it holds 2 streams, of which 1 can be told apart");
    EXPECT_TRUE (readEntry (converter, keepFirstBytes (musicOpus, folder["cut.opus"], (size_t) musicOpus.getSize() / 2))
                     .failure.startsWith ("damaged: the file ends inside an Ogg page after "));
    EXPECT_EQ (readEntry (converter, folder["music.wav"]).contentName, "");
}
