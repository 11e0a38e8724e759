#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace testing_support
{
    /** A fresh folder under the system's temporary folder, removed with its contents. */
    class TemporaryFolder
    {
    public:
        TemporaryFolder();
        ~TemporaryFolder();

        const juce::File& get() const noexcept { return folder; }
        juce::File operator[] (const juce::String& name) const { return folder.getChildFile (name); }

        /** Every file name in the folder, hidden ones included, sorted. */
        juce::StringArray listNames() const;

    private:
        juce::File folder;
    };

    /** The description of a test signal file. */
    struct TestSignal
    {
        double sampleRate = 44100.0;
        int channels = 2;
        int bits = 16;
        juce::int64 frames = 44100;
        juce::uint32 seed = 1;
        juce::StringPairArray metadata;
        int significantBits = 0;   ///< fewer significant bits than the format holds; 0 for all
    };

    /** Writes pseudo-random samples that use the whole range, the extremes
        included, different on every channel, with the format given. */
    juce::File writeSignal (const juce::File& file, juce::AudioFormat& format, const TestSignal& signal,
                            int qualityOptionIndex = 0);

    /** The format object for a file name's extension (wav, aiff, flac, ogg). */
    std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file);

    /** What an independent decoder says about a file. */
    struct Probe
    {
        juce::String codec;
        int channels = 0;
        double sampleRate = 0.0;
        int bits = 0;
        juce::int64 frames = 0;   ///< decoded sample frames
    };

    /** Asks ffprobe for the stream's properties and decodes with ffmpeg to count the frames. */
    Probe probe (const juce::File& file);

    /** Decodes with ffmpeg into interleaved 32-bit integers (samples left-justified). */
    std::vector<juce::int32> decodeWithFfmpeg (const juce::File& file);

    /** Runs a program; returns its exit code and fills its output (stdout and
        stderr) if asked. The tools the tests check outputs with (ffmpeg,
        ffprobe, sox, flac, lame) are the build machine's own, named without
        a path: under Wine, they run outside it, with the paths among the
        arguments handed over as the build machine names them. */
    int run (const juce::StringArray& arguments, juce::String* output = nullptr, int timeoutMs = 120000);

    /** Waits for a program run has started: its exit code, or -1 when it had
        to be killed; its output (stdout and stderr) if asked. */
    int finishRun (juce::ChildProcess& process, juce::String* output, int timeoutMs);

    /** Cuts a file to a length, or makes it longer with a hole that takes no
        room on file systems that allow one. */
    bool setFileLength (const juce::File& file, juce::int64 length);

    /** Writes an executable shell script. */
    juce::File writeScript (const juce::File& file, const juce::String& body);
}
