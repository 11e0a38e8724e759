#pragma once

#include "output_choices.h"
#include "output_names.h"
#include "reporting_output_stream.h"
#include "sample_block.h"
#include "source_reader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>

/** Converts one source file into one output file, block by block.

    The output is written to a hidden temporary file in the destination
    folder and renamed into place only when it is complete; a conversion that
    fails or is abandoned removes its temporary file and leaves no output. An
    existing file is never overwritten or appended to: the output takes the
    first free name that the run's OutputNames hands out.

    Both the application's converter and the command-line tool drive their
    files through this class.
*/
class FileConversion
{
public:
    struct Formats
    {
        juce::AudioFormat& reader;
        juce::AudioFormat& writer;
    };

    FileConversion (const juce::File& source, Formats formats, const OutputChoice& choice,
                    const juce::File& folder, OutputNames& names, SampleBlock& block,
                    const std::atomic<bool>& stopRequested);
    ~FileConversion();

    /** Opens the source and creates the temporary output and its writer. */
    bool open();

    /** Copies the next block; false when reading or writing failed. */
    bool copyNextBlock();

    bool hasCopiedEverything() const noexcept { return samplesDone >= samplesTotal; }

    /** Completes the output (for MP3, runs the encoder, which the stop flag
        given at construction interrupts) and moves it into place. */
    bool finish();

    /** Opens, copies every block and finishes in one go, for callers that
        convert a whole file on a thread of their own; the stop flag ends it
        between blocks. afterEachBlock, if set, gets the frames done so far. */
    bool runToEnd (const std::function<void (juce::int64 samplesDone)>& afterEachBlock = {});

    /** Drops the output without completing it; no encoder is run. */
    void abandon();

    juce::int64 getSamplesDone() const noexcept  { return samplesDone; }
    juce::int64 getSamplesTotal() const noexcept { return samplesTotal; }

    const juce::File& getSource() const noexcept     { return source; }
    const juce::File& getOutputFile() const noexcept { return outputFile; }
    const juce::String& getFailure() const noexcept  { return failure; }

private:
    bool fail (const juce::String& reason);
    void removeTemporaryOutput();

    juce::File source;
    Formats formats;
    const OutputChoice& choice;
    juce::File folder;
    OutputNames& names;
    SampleBlock& block;

    std::unique_ptr<SourceReader> reader;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::File temporaryFile;
    juce::File claimedFile;
    juce::File outputFile;
    StreamReport streamReport;
    int writerBits = 0;
    juce::int64 samplesDone = 0;
    juce::int64 samplesTotal = 0;
    juce::String failure;
    const std::atomic<bool>& stopRequested;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileConversion)
};
