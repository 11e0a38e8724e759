#pragma once

#include "audio_formats.h"
#include "output_encoder.h"
#include "output_names.h"
#include "output_plan.h"
#include "platform/files.h"
#include "sample_block.h"
#include "sample_quantiser.h"
#include "source_reader.h"

#include <atomic>
#include <functional>

/** Converts one source file into one output file, block by block.

    The output is written to a hidden temporary file beside its final name
    and renamed into place only when it is complete; a conversion that fails
    or is abandoned removes its temporary file and leaves no output. An
    existing file is never written into or appended to: the output takes a
    name the run decided (see OutputNaming), and only a run told to replace
    puts it in an existing file's place, in one rename once it is complete.
*/
class FileConversion
{
public:
    /** wantedOutput is the file the source would become if its name were
        free, inside destination or a subfolder of it; names hands out the
        name the output really takes. Missing subfolders are created, but
        never the destination itself. */
    FileConversion (const AudioFormats& formats, const juce::File& source, int type, const OutputChoice& choice,
                    const juce::File& destination, const juce::File& wantedOutput, OutputNames& names,
                    SampleBlock& block, const StopRequest& stopRequested);
    ~FileConversion();

    /** Decides the output's name once the source is open: gets the wanted
        file and says whether to write, under which name, or to leave the
        source (its output exists, or it fails, or the run stops). */
    using NameReservation = std::function<NamingDecision (const juce::File& wanted)>;

    /** Called after each block with the frames done and the source's length. */
    using Progress = std::function<void (juce::int64 samplesDone, juce::int64 samplesTotal)>;

    /** Opens the source, reserves the output's name (the first free one,
        claimed straight from the run's names, when reserve is empty), copies
        every block with the stop request checked between them, and completes
        the output. False when the output was not written, skipped and
        stopped included. */
    bool run (const NameReservation& reserve = {}, const Progress& afterEachBlock = {});

    /** Does what run does up to the output's completion: true when the
        output is whole in its temporary file, to be moved into place by
        moveIntoPlace. */
    bool convert (const NameReservation& reserve = {}, const Progress& afterEachBlock = {});

    bool openSource();

    /** Opens the output under the name the decision gives, to be moved into
        place as it says. */
    bool openOutput (const NamingDecision& naming);

    /** Opens the output under a name reserved in the run's names. */
    bool openOutput (const juce::File& reservedName);

    /** Copies the next block; false when reading or writing failed. */
    bool copyNextBlock();

    bool hasCopiedEverything() const noexcept { return samplesDone >= samplesTotal; }

    /** Completes the output, makes it durable, and moves it into place. */
    bool finish();

    /** Completes the output in its temporary file. */
    bool complete();

    /** The file a complete output waits in until it is moved into place. */
    juce::File getTemporaryFile() const;

    /** Moves a complete output into place, once its data are durable: with
        syncError, the reason they are not, it fails instead. The name it
        takes is not durable until its folder's entries are made so. */
    bool moveIntoPlace (const juce::String& syncError);

    /** Takes how making the entries of the output's folder durable went,
        after moveIntoPlace: an output whose name may not outlast the
        machine stopping fails with the reason, though it stays in place. */
    bool noteNameDurability (const juce::String& syncError);

    /** Drops the output without completing it; no encoder runs to its end. */
    void abandon();

    juce::int64 getSamplesDone() const noexcept  { return samplesDone; }
    juce::int64 getSamplesTotal() const noexcept { return samplesTotal; }

    const juce::File& getSource() const noexcept     { return source; }
    /** Why the output was not written; empty when it was, when the source
        was skipped, or when a stop request ended the conversion. */
    const juce::String& getFailure() const noexcept  { return failure; }

    /** True when a stop request ended the conversion before the output was complete. */
    bool wasStopped() const noexcept { return stopped; }

    /** The output written, or the existing one that made the source be skipped. */
    const juce::File& getOutputFile() const noexcept { return outputFile; }

    /** True when the source was left alone because its output exists. */
    bool wasSkipped() const noexcept { return skipped; }

    /** Why the output written is not where the plan put it, if it is not. */
    juce::String getNote() const { return outputFile != juce::File() && ! skipped ? naming.noteFor (outputFile) : juce::String(); }

    /** Samples of a float source beyond full scale, clipped in the output,
        so far. */
    juce::int64 getClippedSamples() const noexcept { return quantiser.getClippedSamples(); }

    /** The largest magnitude among the clipped samples, full scale being 1. */
    float getClippedPeak() const noexcept { return quantiser.getClippedPeak(); }

    /** Gives the conversion up with the reason, which a stop request
        overrides, removing its partial output; always false. */
    bool fail (const juce::String& reason);

private:
    bool moveIntoPlaceDurably();
    void removeTemporaryOutput();
    void markTemporaryFileOnceWritten();

    const AudioFormats& formats;
    juce::File source;
    int type;
    const OutputChoice& choice;
    juce::File destination;
    juce::File wantedOutput;
    OutputNames& names;
    SampleBlock& block;
    const StopRequest& stopRequested;
    SampleQuantiser quantiser;

    std::unique_ptr<SourceReader> reader;
    std::unique_ptr<OutputEncoder> encoder;
    std::unique_ptr<PlatformFiles::HeldFile> temporaryFile;
    bool temporaryFileMarked = false;
    NamingDecision naming;
    juce::File outputFile;
    bool skipped = false;
    bool stopped = false;
    int encoderBits = 0;
    juce::int64 samplesDone = 0;
    juce::int64 samplesTotal = 0;
    int framesInLastBlock = 0;
    int framesReadAhead = 0;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileConversion)
};
