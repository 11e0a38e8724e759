#pragma once

#include "audio_formats.h"
#include "conversion_run.h"

#include <atomic>
#include <mutex>
#include <vector>

/** The application's conversion engine: the formats it reads and writes,
    and the run that converts the listed files while the screen polls its
    progress.

    A run converts up to one file per core at once, on workers that run below
    the user interface's priority, and records for each file whether it was
    converted and, if not, why. Whoever starts a run applies those outcomes
    to the list once the run is over. One instance exists per process,
    shared through juce::SharedResourcePointer.
*/
class Converter
{
public:
    Converter();
    ~Converter();

    /** Holds the place of a run whose list is still being completed: until
        start() or cancel(), the converter counts as converting. */
    void prepare();
    bool isPrepared() const noexcept { return prepared.load(); }

    /** Starts a run over the sources, in their order, into the folder, with
        the output choice at formatIndex, doing with outputs that exist what
        existing says. Does nothing while a run is under way. */
    void start (std::vector<RunSource> sources, const juce::File& folder, int formatIndex,
                ExistingOutputs existing = ExistingOutputs::rename);

    /** Ends a run early, or a prepared one before it starts: every file in
        flight stops and its partial output is removed; what was converted
        stays converted. It returns at once, without waiting for the workers:
        the run is over, and its outcomes complete, once isConverting() is
        false. */
    void cancel();

    /** True from prepare() or start() until every worker of the run has ended. */
    bool isConverting() const noexcept;

    /** The fraction done of the file that getCurrentFile names; 0 when no
        file is under way or it has no length. */
    float getFileProgress() const noexcept;

    /** The lowest list position still in flight; it never goes back during a
        run. -1 until the first file starts. */
    int getCurrentFile() const noexcept;

    /** The number of sources of the current or last run. */
    int getNumFiles() const noexcept;

    /** What the current or last run did with each source it reached. */
    std::vector<RunOutcome> getRunOutcomes() const;

    /** True when the last run was ended by a cancel. */
    bool wasCancelled() const noexcept { return cancelled.load(); }

    bool hasMp3Encoder() const;

    /** A file's sample rate, bit depth and length, or why it cannot be read,
        from its header, opened with the reader format of its type; a stop
        request ends a long walk over the file early. */
    SourceProperties readProperties (const juce::File& file, int type, const StopRequest& stop = neverStopped) const;

    const AudioFormats& getFormats() const noexcept { return formats; }

    /** The workers the application's runs use. */
    void setJobs (int numJobs) noexcept { jobs = juce::jmax (1, numJobs); }

private:
    bool isRunning() const noexcept;
    void forgetLastRun();

    AudioFormats formats;

public:
    /** Every extension the engine reads, matched exactly. */
    const juce::StringArray& allExtensions = formats.allExtensions;

private:
    std::unique_ptr<ConversionRun> run;
    int jobs = ConversionRun::defaultJobs();
    std::atomic<bool> cancelled { false };
    std::atomic<bool> prepared { false };
    mutable std::atomic<int> shownFile { -1 };

    mutable std::mutex outcomesLock;
    std::vector<RunOutcome> outcomes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Converter)
};
