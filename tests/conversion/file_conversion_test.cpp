/*
 * Checks convertOneFile across the rows of OutputChoices. It covers each row's codec, channel
 * count, rate, depth and length, exact lossless copies, dithered depth reduction, dropped tags,
 * failures on bad sources and missing folders, names that never overwrite, FLAC levels and the
 * cutting of MP3 delay and padding. Outputs are inspected with outside tools through the support
 * helpers probe, decodeWithFfmpeg and run. Sample comparisons use interleaved int32 values on a
 * 32-bit full scale, which asStereo, largestErrorInSteps and QuietTone::levelOf all assume. The
 * dither tests rebuild the expected output with SampleQuantiser, seeded by ditherSeedFor from the
 * file name and frame count.
 */
#include "conversion/file_conversion.h"
#include "support/audio_fixtures.h"
#include "support/one_file.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // Holds only the parts of convertOneFile's result that these tests read.
    struct Outcome
    {
        bool converted = false;
        juce::File output;
        juce::String failure;
    };

    // Takes the caller's OutputNames, so each later conversion sees the names that earlier ones in
    // the same test already took.
    Outcome convert (const AudioFormats& formats, const juce::File& source, int rowIndex, const juce::File& folder,
                     OutputNames& names)
    {
        const auto result = convertOneFile (formats, source, rowIndex, folder, names);
        return { result.converted, result.output, result.failure };
    }

    // Uses a fresh OutputNames on each call, for tests that convert each file once or into
    // separate folders.
    Outcome convert (const AudioFormats& formats, const juce::File& source, int rowIndex, const juce::File& folder)
    {
        OutputNames names;
        return convert (formats, source, rowIndex, folder, names);
    }

    // Any writer other than mp3 and ogg counts as lossless here.
    bool isLossless (int rowIndex)
    {
        const auto writer = OutputChoices::find (rowIndex)->writer;
        return writer != OutputWriter::mp3 && writer != OutputWriter::ogg;
    }

    // Gives the codec name that probe should report. Only WAV and AIFF depend on depth, and any
    // depth other than 16 maps to the 24-bit codec: a wav row gives pcm_s16le at 16 bits and
    // pcm_s24le at 24.
    juce::String expectedCodec (int rowIndex, int bits)
    {
        switch (OutputChoices::find (rowIndex)->writer)
        {
            case OutputWriter::wav:  return bits == 16 ? "pcm_s16le" : "pcm_s24le";
            case OutputWriter::aiff: return bits == 16 ? "pcm_s16be" : "pcm_s24be";
            case OutputWriter::mp3:  return "mp3";
            case OutputWriter::ogg:  return "vorbis";
            case OutputWriter::flac: return "flac";
        }

        // Reached only for a writer value outside the switch; the empty name then matches no
        // codec.
        return {};
    }

    /** The source's samples as a lossless row that holds its depth writes
        them: each output channel from the source's channel of the same
        number, mono feeding both. */
    std::vector<juce::int32> asStereo (const std::vector<juce::int32>& source, int sourceChannels)
    {
        // Counts whole source frames. For example, 6 mono values make 6 frames and 12 stereo
        // values. jmin clamps the output channel to the last channel the source has, so mono is
        // repeated into both outputs, while a third or later source channel is dropped.
        const auto frames = source.size() / (size_t) sourceChannels;
        std::vector<juce::int32> stereo;

        for (size_t frame = 0; frame < frames; ++frame)
            for (int channel = 0; channel < 2; ++channel)
                stereo.push_back (source[frame * (size_t) sourceChannels + (size_t) juce::jmin (channel, sourceChannels - 1)]);

        return stereo;
    }

    /** How far, in steps of the output's depth, the samples a lossless row
        wrote lie from its source's at most. */
    double largestErrorInSteps (const std::vector<juce::int32>& output, const std::vector<juce::int32>& source,
                                int sourceChannels, int outputBits)
    {
        // Applies the same channel mapping the row applies before comparing. A size mismatch is
        // reported, but the loop still checks the common prefix.
        const auto expected = asStereo (source, sourceChannels);
        EXPECT_EQ (output.size(), expected.size());
        double largest = 0.0;

        for (size_t i = 0; i < juce::jmin (output.size(), expected.size()); ++i)
            largest = juce::jmax (largest, std::abs ((double) output[i] - (double) expected[i]));

        // Samples are on a 32-bit full scale, so one step of an outputBits-deep file is
        // 2^(32-outputBits). At 16 bits that step is 65536, so a largest difference of 98304 is
        // 1.5 steps.
        return largest / std::ldexp (1.0, 32 - outputBits);
    }

    /** A 1 kHz tone at -90 dBFS, 48 kHz, in both channels of a 24-bit or a
        float WAV file, with silence before and after it. */
    struct QuietTone
    {
        static constexpr double sampleRate = 48000.0;
        static constexpr double frequency = 1000.0;
        // Longer than one SampleBlock, so the silence runs past the end of the conversion's first
        // block before the tone begins.
        static constexpr juce::int64 silenceFrames = SampleBlock::numFrames + 3617;

        // Eight seconds: with a shorter window the dither's noise in a
        // harmonic's bin comes too close to the 40 dB a harmonic must stay under.
        static constexpr juce::int64 toneFrames = 8 * 48000;
        // The same amount of silence follows the tone as precedes it; the silent head and tail
        // checks in the dither test rely on both spans being silenceFrames long.
        static constexpr juce::int64 totalFrames = silenceFrames + toneFrames + silenceFrames;

        // Returns exactly zero outside the tone span, so head and tail are digital silence in both
        // the 24-bit and the float source. -90 dBFS is an amplitude of 10^-4.5, about 3.16e-5 of
        // full scale. At 16 bits that is about 1.04 steps of 1/32768, so plain rounding would
        // leave a crude few-level wave full of harmonics.
        static double at (juce::int64 frame)
        {
            if (frame < silenceFrames || frame >= silenceFrames + toneFrames)
                return 0.0;

            return std::pow (10.0, -90.0 / 20.0)
                   * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (frame - silenceFrames) / sampleRate);
        }

        static juce::File write (const juce::File& file, bool asFloat)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate,
                                                                                  2, asFloat ? 32 : 24, {}, 0));
            // One buffer serves both channels. For a float file each int slot holds the float's
            // bit pattern, which the 32-bit WAV writer takes as float data.
            std::vector<int> samples ((size_t) totalFrames);

            for (juce::int64 frame = 0; frame < totalFrames; ++frame)
            {
                const auto value = at (frame);

                if (asFloat)
                {
                    const auto single = (float) value;
                    std::memcpy (&samples[(size_t) frame], &single, sizeof (single));
                }
                else
                {
                    // Scales to 24 bits, then shifts into the top bits of the int by multiplying
                    // by 256, the left-justified layout the writer takes for integer data. A peak
                    // of 3.16e-5 gives round(265.3) = 265, stored as 67840.
                    samples[(size_t) frame] = (int) std::lround (value * 8388608.0) * 256;
                }
            }

            // Passes the same data for left and right, ended by a null entry.
            const int* channels[] = { samples.data(), samples.data(), nullptr };
            writer->write (channels, (int) totalFrames);
            return file;
        }

        /** The level of one frequency in the tone's part of one channel of
            interleaved stereo, in dB: a Hann-windowed DFT at that frequency
            (Goertzel). */
        static double levelOf (const std::vector<juce::int32>& stereo, int channel, double analysedFrequency)
        {
            // coefficient is 2cos(w) for the analysed frequency. The loop runs the recurrence s[n]
            // = x[n] + c*s[n-1] - s[n-2] over the Hann-windowed tone span only, starting
            // silenceFrames in. Dividing by 2^31 puts full scale at 1. The final expression gives
            // |X|^2 at that frequency. The 1e-30 floor keeps log10 finite for an all-zero channel,
            // which then reads as -300 dB.
            const auto coefficient = 2.0 * std::cos (juce::MathConstants<double>::twoPi * analysedFrequency / sampleRate);
            double previous = 0.0, beforePrevious = 0.0;

            for (juce::int64 n = 0; n < toneFrames; ++n)
            {
                const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) n / (double) (toneFrames - 1));
                const auto sample = (double) stereo[(size_t) (silenceFrames + n) * 2 + (size_t) channel] / 2147483648.0;
                const auto current = window * sample + coefficient * previous - beforePrevious;
                beforePrevious = previous;
                previous = current;
            }

            const auto power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
            return 10.0 * std::log10 (juce::jmax (power, 1.0e-30));
        }
    };

    // Parameterised by row index and instantiated below over every row.
    class EveryRow : public ::testing::TestWithParam<int> {};
}

TEST_P (EveryRow, WritesTwoChannelsAtTheSourcesRateWithTheRowsDepthAndTheSourcesLength)
{
    const auto rowIndex = GetParam();
    const auto& choice = *OutputChoices::find (rowIndex);
    TemporaryFolder folder;
    AudioFormats formats;
    juce::WavAudioFormat wav;

    // Longer than one block, and not a multiple of it.
    const TestSignal signal { 48000.0, 2, 16, 65536 + 30011, 7, {} };
    const auto source = writeSignal (folder["take.2.wav"], wav, signal);
    folder["out"].createDirectory();

    const auto outcome = convert (formats, source, rowIndex, folder["out"]);
    ASSERT_TRUE (outcome.converted) << outcome.failure;
    // The output keeps the full stem with its inner dot, take.2, and only the row's extension is
    // added.
    EXPECT_EQ (outcome.output, folder["out"].getChildFile (juce::String ("take.2.") + choice.extension));
    EXPECT_EQ (folder["out"].getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file is left";

    // The row's depth can depend on the source's depth, here 16 bits, so the expected depth comes
    // from getBitsPerSample.
    const auto bits = choice.getBitsPerSample (signal.bits);
    const auto decoded = probe (outcome.output);
    EXPECT_EQ (decoded.codec, expectedCodec (rowIndex, bits));
    EXPECT_EQ (decoded.channels, 2);
    EXPECT_EQ (decoded.sampleRate, signal.sampleRate);
    EXPECT_EQ (decoded.frames, signal.frames);

    // For mp3 the file is read back through the reader format for that file type; every other row
    // is read back through the format that wrote it.
    auto* readerFormat = choice.writer == OutputWriter::mp3
                             ? formats.getReaderFormat (FileType::mp3)
                             : formats.getWriterFormat (choice);
    std::unique_ptr<juce::AudioFormatReader> reader (readerFormat->createReaderFor (outcome.output.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, signal.sampleRate);

    if (isLossless (rowIndex))
    {
        EXPECT_EQ (decoded.bits, bits);
        EXPECT_EQ ((int) reader->bitsPerSample, bits);
        EXPECT_EQ (reader->lengthInSamples, signal.frames);
        // Demands an exact copy, so no lossless row may store this 16-bit stereo source in fewer
        // bits.
        EXPECT_EQ (decodeWithFfmpeg (outcome.output), asStereo (decodeWithFfmpeg (source), 2));
    }
    else
    {
        // The framework's MP3 reader keeps the encoder's delay and padding.
        EXPECT_GE (reader->lengthInSamples, signal.frames);
    }
}

// Covers rows 0 to 12. Each test is named after its row's name, with every character except ASCII
// letters and digits removed.
INSTANTIATE_TEST_SUITE_P (Catalogue, EveryRow, ::testing::Range (0, 13),
                          [] (const ::testing::TestParamInfo<int>& row)
                          {
                              return juce::String (OutputChoices::find (row.param)->name)
                                         .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                         .toStdString();
                          });

TEST (FileConversion, LosslessRowsKeepEverySampleOfEverySourceKind)
{
    TemporaryFolder folder;
    AudioFormats formats;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;

    struct Source { const char* name; juce::AudioFormat& format; TestSignal signal; };

    const Source sources[] = {
        { "stereo16.wav", wav,  { 44100.0, 2, 16, 70000, 1, {} } },
        { "mono24.flac",  flac, { 96000.0, 1, 24, 70000, 2, {} } },
        { "three24.aif",  aiff, { 22050.0, 3, 24, 30000, 3, {} } },
        { "eight.wav",    wav,  { 8000.0,  2, 8,  9000,  4, {} } },
        // Floats that hold 16-bit steps, as a float file made from a 16-bit one does,
        // and 16-bit steps in a 24-bit file.
        { "float.wav",    wav,  { 44100.0, 2, 32, 9000,  5, {}, 16 } },
        { "sixteen.wav",  wav,  { 44100.0, 2, 24, 9000,  6, {}, 16 } },
    };

    // These rows are converted from every source, and each result must either equal the source or
    // lie within dither of it.
    const int losslessRows[] = { 0, 1, 2, 3, 10, 11, 12 };

    for (const auto& s : sources)
    {
        const auto source = writeSignal (folder[s.name], s.format, s.signal);
        const auto sourceSamples = decodeWithFfmpeg (source);

        for (const auto rowIndex : losslessRows)
        {
            SCOPED_TRACE (juce::String (s.name) + " to " + OutputChoices::find (rowIndex)->name);
            const auto out = folder[juce::String (s.name) + "-" + juce::String (rowIndex)];
            out.createDirectory();

            const auto outcome = convert (formats, source, rowIndex, out);
            ASSERT_TRUE (outcome.converted) << outcome.failure;

            const auto bits = OutputChoices::find (rowIndex)->getBitsPerSample (s.signal.bits);
            // When set, significantBits is how many bits of steps the samples really use.
            // float.wav is a 32-bit file on 16-bit steps, so a row of 16 or more bits must copy it
            // exactly rather than dither it.
            const auto sourceSteps = s.signal.significantBits > 0 ? s.signal.significantBits : s.signal.bits;
            EXPECT_EQ (probe (outcome.output).sampleRate, s.signal.sampleRate);
            const auto outputSamples = decodeWithFfmpeg (outcome.output);

            // The result is exact when the row has at least as many bits as the source's steps.
            // mono24.flac into a 24-bit row is copied exactly, while into a 16-bit row it would
            // take the dithered branch.
            if (sourceSteps <= bits)
            {
                EXPECT_EQ (outputSamples, asStereo (sourceSamples, s.signal.channels));
            }
            else
            {
                // Dithered: further from the source than rounding goes, but
                // never further than the dither reaches.
                const auto error = largestErrorInSteps (outputSamples, sourceSamples, s.signal.channels, bits);
                // More than half a step shows dither was added, since plain rounding alone stays
                // within 0.5 steps.
                EXPECT_GT (error, 0.5);
                EXPECT_LE (error, 1.5);
            }

            if (s.signal.channels == 1)
            {
                // Compares each interleaved pair, so a mono source must get the same dither in
                // both output channels.
                for (size_t i = 0; i + 1 < outputSamples.size(); i += 2)
                    ASSERT_EQ (outputSamples[i], outputSamples[i + 1]) << "a mono source stays mono, dither included";
            }
        }
    }
}

TEST (FileConversion, MonoAndMultichannelSourcesBecomeStereoInLossyRowsToo)
{
    TemporaryFolder folder;
    AudioFormats formats;
    juce::WavAudioFormat wav;

    // Uses one source below two channels and one above; both rows tried here must give stereo.
    for (const auto channels : { 1, 6 })
    {
        const auto source = writeSignal (folder["ch" + juce::String (channels) + ".wav"], wav,
                                         { 44100.0, channels, 16, 20000, 9, {} });

        for (const auto rowIndex : { 4, 9 })
        {
            const auto outcome = convert (formats, source, rowIndex, folder.get());
            ASSERT_TRUE (outcome.converted) << outcome.failure;
            EXPECT_EQ (probe (outcome.output).channels, 2) << channels << " channels, row " << rowIndex;
        }
    }
}

TEST (FileConversion, TagsOfTheSourceAreNotCarriedOver)
{
    TemporaryFolder folder;
    AudioFormats formats;
    const juce::String title = "Tallakin Test Title";

    juce::WavAudioFormat wav;
    const auto plain = writeSignal (folder["plain.wav"], wav, { 44100.0, 2, 16, 20000, 3, {} });

    juce::StringPairArray wavTags;
    wavTags.set (juce::WavAudioFormat::riffInfoTitle, title);
    wavTags.set (juce::WavAudioFormat::bwavDescription, title);
    const auto taggedWav = writeSignal (folder["tagged.wav"], wav, { 44100.0, 2, 16, 20000, 3, wavTags });

    const auto taggedMp3 = folder["tagged.mp3"];
    // Makes the MP3 fixture with the lame command line, carrying the title as both the ID3 title
    // and artist.
    ASSERT_EQ (run ({ "lame", "--quiet", "--tt", title, "--ta", title, plain.getFullPathName(), taggedMp3.getFullPathName() }), 0);

    for (const auto& source : { taggedWav, taggedMp3 })
    {
        juce::String sourceTags;
        run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", source.getFullPathName() }, &sourceTags);
        // Without the tag in the source, the absence checks below would prove nothing.
        ASSERT_TRUE (sourceTags.contains (title)) << "the fixture carries the tag";

        for (const auto rowIndex : { 0, 2, 4, 7, 10 })
        {
            const auto out = folder[source.getFileNameWithoutExtension() + juce::String (rowIndex)];
            out.createDirectory();

            const auto outcome = convert (formats, source, rowIndex, out);
            ASSERT_TRUE (outcome.converted) << outcome.failure;

            juce::String tags;
            run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", outcome.output.getFullPathName() }, &tags);
            EXPECT_FALSE (tags.contains (title)) << outcome.output.getFullPathName() << "\n" << tags;
            // Also scans the raw bytes, which catches the title in any chunk that ffprobe does not
            // list.
            EXPECT_FALSE (outcome.output.loadFileAsString().contains (title));
        }
    }
}

TEST (FileConversion, UnreadableSourcesFailWithAReasonAndWriteNothing)
{
    TemporaryFolder folder;
    AudioFormats formats;

    // The fixed seed makes the noise bytes the same on every run.
    juce::Random random (3);
    juce::MemoryBlock noise (4000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    folder["noise.wav"].replaceWithData (noise.getData(), noise.getSize());
    folder["empty.flac"].create();
    folder["text.ogg"].replaceWithText ("not audio at all");
    // The directory with an audio name, and missing.aiff which is never created, cover sources
    // that are not readable files at all.
    folder["folder.wav"].createDirectory();

    const auto out = folder["out"];
    out.createDirectory();

    for (const auto name : { "noise.wav", "empty.flac", "text.ogg", "folder.wav", "missing.aiff" })
    {
        const auto outcome = convert (formats, folder[name], 0, out);
        EXPECT_FALSE (outcome.converted) << name;
        EXPECT_TRUE (outcome.failure.isNotEmpty()) << name;
        // A failed file reports no output path.
        EXPECT_EQ (outcome.output, juce::File()) << name;
    }

    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (FileConversion, AnExistingFileIsNeverOverwrittenTheOutputTakesANewName)
{
    TemporaryFolder folder;
    AudioFormats formats;
    juce::WavAudioFormat wav;

    const auto source = writeSignal (folder["song.wav"], wav, { 44100.0, 2, 16, 5000, 1, {} });
    // The raw contents are kept to show that converting into the source's own folder leaves the
    // source unchanged.
    const auto sourceBefore = source.loadFileAsString();

    folder["other"].createDirectory();
    // A second source, also called song, in another folder and written as AIFF through formatFor.
    const auto namesake = writeSignal (folder["other"].getChildFile ("song.aiff"), *formatFor (folder["x.aiff"]),
                                       { 44100.0, 2, 16, 5000, 2, {} });
    folder["song.flac"].replaceWithText ("the user's own file");

    OutputNames names;

    // Into the source's own folder with the source's own extension.
    const auto sameName = convert (formats, source, 0, folder.get(), names);
    ASSERT_TRUE (sameName.converted) << sameName.failure;
    // song.wav is the source itself, so the first free name is song (1).wav.
    EXPECT_EQ (sameName.output, folder["song (1).wav"]);
    EXPECT_EQ (source.loadFileAsString(), sourceBefore);

    // Over a file the user keeps there.
    const auto existing = convert (formats, source, 10, folder.get(), names);
    ASSERT_TRUE (existing.converted) << existing.failure;
    EXPECT_EQ (existing.output, folder["song (1).flac"]);
    EXPECT_EQ (folder["song.flac"].loadFileAsString(), "the user's own file");

    // Two sources of the same name in one run.
    const auto first = convert (formats, source, 3, folder.get(), names);
    const auto second = convert (formats, namesake, 3, folder.get(), names);
    EXPECT_EQ (first.output, folder["song.aiff"]);
    EXPECT_EQ (second.output, folder["song (1).aiff"]);
    // probe checks that the renamed file is complete audio of the namesake's 5000 frames.
    EXPECT_EQ (probe (second.output).frames, 5000);
}

TEST (FileConversion, AMissingDestinationFolderFailsTheFile)
{
    TemporaryFolder folder;
    AudioFormats formats;
    juce::WavAudioFormat wav;
    const auto source = writeSignal (folder["song.wav"], wav, { 44100.0, 2, 16, 2000, 1, {} });

    // folder["gone"] is never created.
    const auto outcome = convert (formats, source, 0, folder["gone"]);
    EXPECT_FALSE (outcome.converted);
    EXPECT_TRUE (outcome.failure.contains ("does not exist")) << outcome.failure;
}

TEST (FileConversion, FlacRowsEncodeAtTheirOwnCompressionLevel)
{
    TemporaryFolder folder;
    AudioFormats formats;
    const auto source = folder["tones.wav"];
    // A three-second stereo 16-bit source of two sines, made with sox.
    ASSERT_EQ (run ({ "sox", "-n", "-r", "44100", "-b", "16", "-c", "2", source.getFullPathName(),
                      "synth", "3", "sine", "300", "sine", "440" }), 0);

    // Level 0 codes blocks of 1152 frames, levels 4 and 8 blocks of 4096,
    // and each higher level compresses at least as well.
    struct Case { int rowIndex; const char* blockSize; };
    const Case cases[] = { { 10, "1152" }, { 11, "4096" }, { 12, "4096" } };
    // Starts at the largest int64 so the first row always passes the size check; each later row
    // must be no larger than the row before it.
    juce::int64 previousSize = std::numeric_limits<juce::int64>::max();

    for (const auto& c : cases)
    {
        const auto out = folder[juce::String (c.rowIndex)];
        out.createDirectory();
        const auto outcome = convert (formats, source, c.rowIndex, out);
        ASSERT_TRUE (outcome.converted) << outcome.failure;

        juce::String blockSize;
        run ({ "metaflac", "--show-max-blocksize", outcome.output.getFullPathName() }, &blockSize);
        // metaflac prints the block size with a line end, so the output is trimmed before
        // comparing.
        EXPECT_EQ (blockSize.trim(), c.blockSize) << c.rowIndex;
        EXPECT_EQ (run ({ "flac", "--test", "--silent", outcome.output.getFullPathName() }), 0) << "checksum and stream are valid";

        EXPECT_LE (outcome.output.getSize(), previousSize) << c.rowIndex;
        previousSize = outcome.output.getSize();
    }
}

TEST (FileConversion, Mp3SourcesGiveTheirMusicWithoutTheEncodersDelayAndPadding)
{
    TemporaryFolder folder;
    AudioFormats formats;
    juce::WavAudioFormat wav;

    struct Case { const char* name; double rate; juce::int64 frames; juce::StringArray lameOptions; bool tagged; };

    // The -t option makes lame write no info tag, so the converter has no delay or padding to cut
    // and the output keeps both.
    const Case cases[] = {
        { "mpeg1",  44100.0, 44100, { "-b", "128" }, true },
        { "mpeg2",  22050.0, 30000, { "-b", "64" },  true },
        { "untagged", 44100.0, 44100, { "-b", "128", "-t" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One click 1000 frames in and one 3000 frames before the end; mpeg2's 30000 frames put
        // the second at frame 27000.
        const juce::int64 clicks[] = { 1000, c.frames - 3000 };

        // Silence with two clicks, whose places show where the music sits.
        const auto plain = folder[juce::String (c.name) + ".wav"];
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (plain),
                                                                                  c.rate, 1, 16, {}, 0));
            juce::AudioBuffer<float> silence (1, (int) c.frames);
            silence.clear();

            for (const auto click : clicks)
                silence.setSample (0, (int) click, 0.9f);

            writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
        }

        const auto mp3 = folder[juce::String (c.name) + ".mp3"];
        juce::StringArray lame { "lame", "--quiet" };
        lame.addArray (c.lameOptions);
        lame.add (plain.getFullPathName());
        lame.add (mp3.getFullPathName());
        ASSERT_EQ (run (lame), 0);

        const auto out = folder[juce::String (c.name) + "-out"];
        out.createDirectory();
        // Row 1's output is read back with the WAV reader below.
        const auto outcome = convert (formats, mp3, 1, out);
        ASSERT_TRUE (outcome.converted) << outcome.failure;

        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (outcome.output.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);

        if (! c.tagged)
        {
            EXPECT_GT (reader->lengthInSamples, c.frames) << "without a tag nothing is cut";
            continue;
        }

        // With the tag present, the length must equal the source's frame for frame.
        ASSERT_EQ (reader->lengthInSamples, c.frames);

        juce::AudioBuffer<float> decoded (2, (int) c.frames);
        reader->read (&decoded, 0, (int) c.frames, 0, true, true);

        for (const auto click : clicks)
        {
            // Searches 200 frames on each side of each click for the loudest sample. Finding it
            // within one frame of the click shows that no delay is left.
            const auto window = juce::Range<int> ((int) click - 200, (int) click + 200);
            int loudest = window.getStart();

            for (int i = window.getStart(); i < window.getEnd(); ++i)
                if (std::abs (decoded.getSample (0, i)) > std::abs (decoded.getSample (0, loudest)))
                    loudest = i;

            EXPECT_NEAR (loudest, click, 1) << "the click stays where it was";
        }
    }
}

TEST (FileConversion, BitsDroppedFromAQuietToneBecomeNoiseNotDistortionAndSilenceStaysSilent)
{
    // Rounded to 16 bits without dither, the tone's strongest harmonic is
    // only 16 dB under it.
    TemporaryFolder folder;
    AudioFormats formats;
    folder["out"].createDirectory();

    for (const auto asFloat : { false, true })
    {
        SCOPED_TRACE (asFloat ? "float" : "24 bits");
        const auto source = QuietTone::write (folder[asFloat ? "float.wav" : "deep.wav"], asFloat);
        // Row 0 is expected to reduce both sources to 16 bits, the depth the noise comment above
        // refers to.
        const auto outcome = convert (formats, source, 0, folder["out"]);
        ASSERT_TRUE (outcome.converted) << outcome.failure;

        const auto sourceSamples = decodeWithFfmpeg (source);
        const auto samples = decodeWithFfmpeg (outcome.output);
        // Interleaved stereo, so twice the frame count.
        ASSERT_EQ (samples.size(), (size_t) QuietTone::totalFrames * 2);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto tone = QuietTone::levelOf (samples, channel, QuietTone::frequency);
            // The tone must stay within 0.5 dB of the source's own level at 1 kHz.
            EXPECT_NEAR (tone, QuietTone::levelOf (sourceSamples, channel, QuietTone::frequency), 0.5) << "the tone is kept";

            // Harmonics 2 to 10, at 2 kHz to 10 kHz, must each sit more than 40 dB below the tone:
            // the rounding error has to become broadband noise, not these lines.
            for (int harmonic = 2; harmonic <= 10; ++harmonic)
                EXPECT_LT (QuietTone::levelOf (samples, channel, QuietTone::frequency * harmonic), tone - 40.0)
                    << "channel " << channel << ", harmonic " << harmonic;
        }

        // Counts interleaved values. Both channels of the silent head and of the silent tail must
        // be exact zeros, so no dither appears where the source is silent.
        const auto silentFrames = (size_t) QuietTone::silenceFrames * 2;
        EXPECT_TRUE (std::all_of (samples.begin(), samples.begin() + (std::ptrdiff_t) silentFrames,
                                  [] (juce::int32 sample) { return sample == 0; })) << "the silent head";
        EXPECT_TRUE (std::all_of (samples.end() - (std::ptrdiff_t) silentFrames, samples.end(),
                                  [] (juce::int32 sample) { return sample == 0; })) << "the silent tail";
    }
}

TEST (FileConversion, ASourceIsDitheredTheSameWayOnEveryRunWhereverItLies)
{
    // The machines of a batch may find a shared library under different paths.
    TemporaryFolder folder;
    AudioFormats formats;
    const auto source = QuietTone::write (folder["tone.wav"], false);
    folder["elsewhere"].createDirectory();
    const auto copy = folder["elsewhere"].getChildFile ("tone.wav");
    ASSERT_TRUE (source.copyFileTo (copy));

    std::vector<juce::File> outputs;

    // Converts the same source twice, then a byte copy with the same file name in another folder.
    // All three outputs must be identical, so the dither must not vary between runs or with the
    // folder.
    for (const auto& [file, out] : { std::pair { source, "first" }, std::pair { source, "second" }, std::pair { copy, "third" } })
    {
        folder[out].createDirectory();
        const auto outcome = convert (formats, file, 0, folder[out]);
        ASSERT_TRUE (outcome.converted) << outcome.failure;
        outputs.push_back (outcome.output);
    }

    EXPECT_TRUE (outputs[0].hasIdenticalContentTo (outputs[1]));
    EXPECT_TRUE (outputs[0].hasIdenticalContentTo (outputs[2]));
}

TEST (FileConversion, ABitDepthIsReducedAsIfTheWholeSourceWereOneBlock)
{
    // Short runs of samples on 16-bit steps, which are dithered, and a long
    // silence, which stays exact, across the ends of the conversion's
    // blocks: the output is what the quantiser makes of the source at once.
    TemporaryFolder folder;
    AudioFormats formats;
    folder["out"].createDirectory();

    constexpr int blockEnds = 3;
    // Three block boundaries plus 100 frames, so the file ends partway through a block.
    constexpr auto frames = (juce::int64) SampleBlock::numFrames * blockEnds + 100;
    std::vector<int> samples ((size_t) frames);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (int) (256 * ((juce::int64) ((i * 104729) % 4001) * 256 - 512000 + 1 + (juce::int64) (i % 255)));

    for (int block = 1; block <= blockEnds; ++block)
    {
        const auto blockEnd = (size_t) block * (size_t) SampleBlock::numFrames;
        // The runs are 10 and 30 frames at the first and third boundaries and 5000 at the second,
        // each centred on its boundary: block 1 covers boundary-5 up to boundary+5.
        const auto runLength = block == 2 ? (size_t) 5000 : (size_t) (10 * block);

        for (auto i = blockEnd - runLength / 2; i < blockEnd + runLength - runLength / 2; ++i)
            samples[i] = block == 1 ? (int) (65536 * ((juce::int64) (i % 2001) - 1000)) : 0;
    }

    // The last 40 frames are zeroed too, so the file ends on exact silence.
    for (auto i = samples.size() - 40; i < samples.size(); ++i)
        samples[i] = 0;

    const auto source = folder["deep.wav"];
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (source), 48000.0, 2, 24, {}, 0));
        const int* channels[] = { samples.data(), samples.data(), nullptr };
        ASSERT_TRUE (writer->write (channels, (int) frames));
    }

    const auto outcome = convert (formats, source, 0, folder["out"]);
    ASSERT_TRUE (outcome.converted) << outcome.failure;
    const auto written = decodeWithFfmpeg (outcome.output);
    ASSERT_EQ (written.size(), (size_t) frames * 2);

    for (int channel = 0; channel < 2; ++channel)
    {
        auto expected = samples;
        // The expected output comes from one quantiser call over the whole channel from offset 0,
        // seeded from the file name and frame count. The converter's block-by-block output must
        // match it value for value.
        SampleQuantiser (false, 24, 16, SampleQuantiser::ditherSeedFor (source.getFileName(), frames))
            .process (channel, expected.data(), (int) frames, 0);

        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ (written[i * 2 + (size_t) channel], expected[i]) << "channel " << channel << ", frame " << i;
    }
}
