#pragma once

#include "file_conversion.h"
#include "output_committer.h"
#include "output_plan.h"
#include "run_source.h"
#include "temporary_files.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** Converts a list of sources into one output format, up to a given number
    of files at once, each on a worker thread of its own.

    Files are handed out in list order. Outputs are named by the run's plan
    (see OutputPlan), which depends on the list alone, and names are
    reserved in list order, whatever order the files finish in, so
    collisions resolve as they would if the files went one at a time: the
    later file gets "name (1)". What happens where a planned output exists
    already is the settings' choice. A name reserved by a file that then
    fails stays taken for the rest of the run. A run may convert only one
    shard of its list, naming it as the whole list's run would. Each file's
    outcome goes to a callback as soon as it is known: on the worker that
    converted it, or for an output written, on the thread that moved it into
    place (see OutputCommitter); progress is kept in atomics that any thread
    may read while the run goes on.

    A stop reaches every file in flight within one step of work, whatever
    its phase (opening, walking the file's headers, converting, waiting for
    the encoder), and each removes its partial output. An exception that
    escapes a file's conversion fails that file, with the reason.

    The plan is made on the run's first worker, not by whoever starts the
    run: it asks the destination how it compares names and, to replace,
    which files the sources are, which a slow network folder can make take
    a while.
*/
class ConversionRun
{
public:
    struct Settings
    {
        juce::File folder;
        int formatIndex = OutputChoices::defaultIndex;
        int jobs = 1;
        bool belowNormalPriority = false;   ///< for runs beside a user interface
        ExistingOutputs existing = ExistingOutputs::rename;

        /** Converts only the sources of shard `shard` of `numShards` (see
            OutputPlan::getShard); 0 of 0 converts them all. */
        int shard = 0;
        int numShards = 0;
    };

    using OutcomeCallback = std::function<void (const RunOutcome&)>;

    ConversionRun (const AudioFormats& formats, std::vector<RunSource> sources, Settings settings,
                   OutcomeCallback onOutcome);

    /** Cancels the run if it is still going. */
    ~ConversionRun();

    void start();

    /** Asks every file in flight to stop, and returns at once: the workers
        remove their partial outputs and end within one step of work, and
        isFinished() tells when they have. */
    void requestStop();

    /** Asks the run to stop and waits until its workers have ended. */
    void cancel();
    void waitUntilFinished();

    /** Waits until every worker has ended or the time is up, whichever comes
        first, and says whether the run is over. */
    bool waitForFinish (int milliseconds);

    bool isFinished() const noexcept        { return workersRunning.load() == 0; }

    /** The number of sources this run converts: all, or its shard's, which
        is known once the run has planned its outputs (0 until then).
        Positions below count among these; an outcome's index is the source's
        place in the whole list. */
    int getNumFiles() const noexcept        { return numMembers.load(); }
    int getFilesStarted() const noexcept    { return juce::jmin (nextToHandOut.load(), getNumFiles()); }
    int getFilesFinished() const noexcept   { return filesFinished.load(); }

    /** The lowest list position being converted now, or -1 when none is. */
    int getLowestInFlight() const noexcept;

    /** The fraction done of the file at a list position while it is in
        flight: 1 once it has left, 0 before it started or while its length
        is 0. */
    float getProgressOf (int index) const noexcept;

    /** The fraction done of every file in flight, summed. */
    float getProgressInFlight() const noexcept;

    /** The partial outputs of earlier runs that this one removed before it
        began, beside its planned outputs, and those it could not remove;
        known once the run is finished. */
    const TemporaryFiles::Removal& getAbandonedFilesRemoval() const noexcept { return abandonedFiles; }

    /** The number of workers a run uses by default: one per core. */
    static int defaultJobs();

private:
    /** What one worker is converting, for anyone who polls. */
    struct Slot
    {
        std::atomic<int> index { -1 };
        std::atomic<juce::int64> done { 0 };
        std::atomic<juce::int64> total { 0 };
    };

    /** Plans the outputs and picks the sources of the run's shard. */
    void planOutputs();
    void removeAbandonedFiles();

    void work (Slot& slot);
    void convert (int position, Slot& slot, SampleBlock& block);
    void report (const RunOutcome& outcome);
    static void describe (const FileConversion& conversion, RunOutcome& outcome);

    /** A worker, or the committer, has ended. */
    void leave();
    NamingDecision reserveInTurn (int position, const juce::File& wanted);
    void passTurn (int position);

    /** Waits for the list position's turn to name its output, runs inTurn
        while holding it, and hands the turn on; a stop ends the wait unrun. */
    void takeTurn (int index, const std::function<void()>& inTurn);

    const AudioFormats& formats;
    const std::vector<RunSource> sources;
    const Settings settings;
    const OutputChoice& choice;
    OutcomeCallback onOutcome;

    std::once_flag planOnce;
    std::unique_ptr<const OutputPlan> plan;
    std::unique_ptr<OutputNames> names;
    std::unique_ptr<OutputNaming> naming;
    juce::String planFailure;
    TemporaryFiles::Removal abandonedFiles;
    std::vector<int> members;
    std::atomic<int> numMembers { 0 };
    std::mutex turnLock;
    std::condition_variable turnChanged;
    int nextToName = 0;

    StopRequest stopRequested { false };
    std::atomic<int> nextToHandOut { 0 };
    std::atomic<int> filesFinished { 0 };
    std::atomic<int> workersConverting { 0 };
    std::atomic<int> workersRunning { 0 };      ///< the committer among them
    OutputCommitter committer;
    std::mutex finishLock;
    std::condition_variable finished;
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<std::thread> workers;

    JUCE_DECLARE_NON_COPYABLE (ConversionRun)
};
