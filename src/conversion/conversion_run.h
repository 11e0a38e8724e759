#pragma once

#include "file_conversion.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** One source of a run, as the list held it when the run started. */
struct RunSource
{
    juce::File file;
    int type = FileType::unknown;

    /** The folders, below the run's destination, that its output goes into. */
    juce::StringArray subfolder;
};

/** What a run did with one source. */
struct RunOutcome
{
    int index = -1;
    juce::File source;
    bool converted = false;
    bool stopped = false;       ///< ended by a cancel rather than by a fault of its own
    juce::File output;
    juce::String failure;
};

/** Converts a list of sources into one output format, up to a given number
    of files at once, each on a worker thread of its own.

    Files are handed out in list order. Output names are reserved in list
    order too, whatever order the files finish in, so collisions resolve as
    they would if the files went one at a time: the later file gets
    "name (1)". A name reserved by a file that then fails stays taken for the
    rest of the run. Each file's outcome goes to a callback, on the worker
    that converted it, as soon as it is known; progress is kept in atomics
    that any thread may read while the run goes on.

    A cancel stops every file in flight within one block of work, removes
    every partial output and waits for the workers to end.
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
    };

    using OutcomeCallback = std::function<void (const RunOutcome&)>;

    ConversionRun (const AudioFormats& formats, std::vector<RunSource> sources, Settings settings,
                   OutcomeCallback onOutcome);

    /** Cancels the run if it is still going. */
    ~ConversionRun();

    void start();
    void cancel();
    void waitUntilFinished();

    /** Waits until every worker has ended or the time is up, whichever comes
        first, and says whether the run is over. */
    bool waitForFinish (int milliseconds);

    bool isFinished() const noexcept        { return workersRunning.load() == 0; }
    int getNumFiles() const noexcept        { return (int) sources.size(); }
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

    void work (Slot& slot);
    RunOutcome convert (int index, Slot& slot, SampleBlock& block);
    juce::File reserveInTurn (int index, const juce::File& wanted);
    void passTurn (int index);

    /** Waits for the list position's turn to name its output, runs inTurn
        while holding it, and hands the turn on; a stop ends the wait unrun. */
    void takeTurn (int index, const std::function<void()>& inTurn);

    const AudioFormats& formats;
    const std::vector<RunSource> sources;
    const Settings settings;
    const OutputChoice& choice;
    OutcomeCallback onOutcome;

    OutputNames names;
    std::mutex turnLock;
    std::condition_variable turnChanged;
    int nextToName = 0;

    std::atomic<bool> stopRequested { false };
    std::atomic<int> nextToHandOut { 0 };
    std::atomic<int> filesFinished { 0 };
    std::atomic<int> workersRunning { 0 };
    std::mutex finishLock;
    std::condition_variable finished;
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<std::thread> workers;

    JUCE_DECLARE_NON_COPYABLE (ConversionRun)
};
