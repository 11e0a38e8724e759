/*
 * Shared helpers the tests use around audio files: a uniquely named temporary folder, a writer of
 * reproducible pseudo-random signals in a chosen format, and ffprobe and ffmpeg wrappers that give
 * a reading of a file independent of the code under test. probe calls decodeWithFfmpeg to count
 * frames, and both go through run, whose platform versions end in finishRun. The remaining helpers
 * resize files and write executable scripts.
 */
#include "audio_fixtures.h"

#include <gtest/gtest.h>

namespace testing_support
{
    // A fresh Uuid in the name keeps tests that run at the same time from sharing a folder.
    TemporaryFolder::TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tlk-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    TemporaryFolder::~TemporaryFolder()
    {
        folder.deleteRecursively();
    }

    juce::StringArray TemporaryFolder::listNames() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*",
                                                                juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        // Passing false sorts case-sensitively, so the order is the same on every run.
        names.sort (false);
        return names;
    }

    std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file)
    {
        const auto extension = file.getFileExtension();

        // Extensions are compared case-sensitively, so a name ending in .WAV gets no format and an
        // empty pointer comes back.
        if (extension == ".wav" || extension == ".bwf") return std::make_unique<juce::WavAudioFormat>();
        if (extension == ".aiff" || extension == ".aif") return std::make_unique<juce::AiffAudioFormat>();
        if (extension == ".flac") return std::make_unique<juce::FlacAudioFormat>();
        if (extension == ".ogg") return std::make_unique<juce::OggVorbisAudioFormat>();

        return {};
    }

    juce::File writeSignal (const juce::File& file, juce::AudioFormat& format, const TestSignal& signal,
                            int qualityOptionIndex)
    {
        // Deleted first because a FileOutputStream opened on an existing file writes at its end.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), signal.sampleRate,
                                                                                 (unsigned int) signal.channels,
                                                                                 signal.bits, signal.metadata,
                                                                                 qualityOptionIndex));
        if (writer == nullptr)
        {
            ADD_FAILURE() << "no writer for " << file.getFullPathName();
            return file;
        }

        // Once a writer exists it owns the stream, so stream gives it up; when no writer could be
        // made, stream still owns it and deletes it on return.
        stream.release();

        // One generator, seeded from the signal, is advanced through every channel in turn, so the
        // file is reproducible while the channels differ.
        juce::Random random ((juce::int64) signal.seed);
        constexpr int blockFrames = 4096;
        std::vector<std::vector<int>> blocks ((size_t) signal.channels, std::vector<int> (blockFrames));
        std::vector<const int*> pointers;

        for (auto& block : blocks)
            pointers.push_back (block.data());

        // write expects the channel pointers followed by a null one.
        pointers.push_back (nullptr);

        // For 16 bits, stepBits is 16, shift 16 and top 32768; for 24 bits with significantBits
        // 20, stepBits is 20 and shift 12, leaving the low 12 bits zero.
        const auto stepBits = juce::jmin (32, signal.significantBits > 0 ? signal.significantBits : signal.bits);
        const auto shift = 32 - stepBits;
        const auto top = (juce::int64) 1 << (stepBits - 1);

        for (juce::int64 done = 0; done < signal.frames; done += blockFrames)
        {
            const auto count = (int) juce::jmin ((juce::int64) blockFrames, signal.frames - done);

            for (auto& block : blocks)
            {
                for (int i = 0; i < count; ++i)
                {
                    const auto position = done + i;
                    juce::int64 step;

                    // Frame 0 and every 97th frame hold the largest positive step and every other
                    // 89th frame the most negative, so both extremes always appear; otherwise the
                    // remainder keeps the random value's sign, giving steps between -(top - 1) and
                    // top - 1.
                    if (position % 97 == 0)
                        step = top - 1;
                    else if (position % 89 == 0)
                        step = -top;
                    else
                        step = (juce::int64) (random.nextInt64() % top);

                    // The step is left-justified into 32 bits by shifting it as unsigned, then the
                    // cast back to int restores the sign: for 16 bits, -32768 shifted by 16
                    // becomes 0x80000000, the most negative int.
                    block[(size_t) i] = (int) (juce::uint32) ((juce::uint64) step << shift);
                }
            }

            if (writer->isFloatingPoint())
            {
                for (auto& block : blocks)
                    for (int i = 0; i < count; ++i)
                    {
                        // Dividing by 2^31 maps the most negative int to -1.0 and the largest to
                        // just under 1.0; memcpy stores the float's bits in the int slot, which
                        // the writer then reads as a float.
                        const auto value = (float) ((double) block[(size_t) i] / 2147483648.0);
                        std::memcpy (&block[(size_t) i], &value, sizeof (value));
                    }
            }

            // Only count frames are written, so the last block may be shorter than 4096.
            writer->write (pointers.data(), count);
        }

        // The writer, and with it the stream it owns, is destroyed on return, which completes the
        // file.
        return file;
    }

    Probe probe (const juce::File& file)
    {
        juce::String text;
        // Asks for the first audio stream only, printed as plain key=value lines.
        run ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
               "stream=codec_name,channels,sample_rate,bits_per_sample,bits_per_raw_sample",
               "-of", "default=noprint_wrappers=1", file.getFullPathName() }, &text);

        Probe result;

        for (const auto& line : juce::StringArray::fromLines (text))
        {
            const auto key = line.upToFirstOccurrenceOf ("=", false, false);
            const auto value = line.fromFirstOccurrenceOf ("=", false, false);

            // A later positive value of either bits key replaces an earlier one; zero or
            // non-numeric values leave bits as it was.
            if (key == "codec_name")          result.codec = value;
            else if (key == "channels")       result.channels = value.getIntValue();
            else if (key == "sample_rate")    result.sampleRate = value.getDoubleValue();
            else if (key == "bits_per_sample" && value.getIntValue() > 0)      result.bits = value.getIntValue();
            else if (key == "bits_per_raw_sample" && value.getIntValue() > 0)  result.bits = value.getIntValue();
        }

        // Frames are counted by a full decode, the interleaved sample count divided by the
        // channels; with no channel count read, no decode is done and frames stays 0.
        if (result.channels > 0)
            result.frames = (juce::int64) decodeWithFfmpeg (file).size() / result.channels;

        return result;
    }

    std::vector<juce::int32> decodeWithFfmpeg (const juce::File& file)
    {
        // Decoded beside the source into a raw file that -y overwrites, and deleted once read.
        const auto raw = file.getSiblingFile (file.getFileName() + ".decoded.raw");
        run ({ "ffmpeg", "-v", "error", "-y", "-i", file.getFullPathName(), "-f", "s32le", "-acodec", "pcm_s32le",
               raw.getFullPathName() });

        juce::MemoryBlock data;
        raw.loadFileAsData (data);
        raw.deleteFile();

        // Trailing bytes short of a whole sample are dropped by the integer division; an empty or
        // missing output gives an empty vector.
        std::vector<juce::int32> samples (data.getSize() / sizeof (juce::int32));

        if (! samples.empty())
            std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (juce::int32));
        return samples;
    }

    int finishRun (juce::ChildProcess& process, juce::String* output, int timeoutMs)
    {
        // The output is read until the process closes it, before waiting for the exit code.
        const auto text = process.readAllProcessOutput();

        if (output != nullptr)
            *output = text;

        // A process still running at the time-out is killed and reported as -1.
        if (! process.waitForProcessToFinish (timeoutMs))
        {
            process.kill();
            return -1;
        }

        return (int) process.getExitCode();
    }

    bool setFileLength (const juce::File& file, juce::int64 length)
    {
        juce::FileOutputStream stream (file);
        // Positioning past the end and truncating lengthens the file; positioning before the end
        // cuts it there.
        return stream.openedOk() && stream.setPosition (length) && stream.truncate().wasOk();
    }

    juce::File writeScript (const juce::File& file, const juce::String& body)
    {
        // Written with Unix line endings, which the shell needs, and marked executable.
        file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        file.setExecutePermission (true);
        return file;
    }
}
