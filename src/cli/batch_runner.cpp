/*
 * Runs a fixed pool of worker threads over a shared atomic index. Each worker claims the next
 * file, converts it into that file's own slot of the results and publishes its progress through
 * its own atomic pair. Meanwhile the calling thread polls every 10 ms, reports on every tenth poll
 * and joins the workers once every file is counted. Each index is claimed once and each slot is
 * written by one worker, so results keep the input order without a lock.
 */
#include "batch_runner.h"

#include <thread>

namespace
{
    constexpr int pollIntervalMs = 10;
    constexpr int pollsPerProgressReport = 10;

    /** The progress of the file one worker converts, readable from the main thread. */
    struct WorkerProgress
    {
        std::atomic<juce::int64> done { 0 };
        std::atomic<juce::int64> total { 0 };
    };
}

BatchRunner::BatchRunner (const Converter& formats, const OutputChoice& outputChoice, const juce::File& destination, int numJobs)
    : converter (formats), choice (outputChoice), folder (destination), jobs (juce::jmax (1, numJobs))
{
}

std::vector<BatchRunner::Result> BatchRunner::run (const juce::Array<juce::File>& files, const std::atomic<bool>& stopRequested,
                                                   const std::function<void (int, float)>& onProgress)
{
    std::vector<Result> results ((size_t) files.size());
    std::atomic<int> nextFile { 0 };
    std::atomic<int> filesDone { 0 };
    OutputNames names;

    // No more workers than files, and at least one: jobs 8 over 3 files starts 3 workers. With no
    // files, the single worker finds index 0 past the end and returns, and the poll loop never
    // runs.
    const auto numWorkers = (size_t) juce::jmin (jobs, juce::jmax (1, files.size()));
    std::vector<WorkerProgress> progress (numWorkers);

    const auto work = [&] (WorkerProgress& ownProgress)
    {
        // One block per worker, reused for every file that worker converts.
        SampleBlock block;

        for (;;)
        {
            const auto index = nextFile++;

            if (index >= files.size())
                return;

            auto& result = results[(size_t) index];
            result.source = files[index];

            // After a stop, each remaining file is still claimed and counted, marked "stopped", so
            // filesDone reaches the file count and the poll loop ends.
            if (stopRequested.load())
            {
                result.failure = "stopped";
                ++filesDone;
                continue;
            }

            auto* readerFormat = converter.getReaderFormat (converter.getFileType (result.source.getFullPathName()));
            jassert (readerFormat != nullptr);

            FileConversion conversion (result.source, { *readerFormat, converter.getWriterFormat (choice) },
                                       choice, folder, names, block, stopRequested);

            result.converted = conversion.runToEnd ([&] (juce::int64 samplesDone)
            {
                ownProgress.total = conversion.getSamplesTotal();
                ownProgress.done = samplesDone;
            });

            result.output = conversion.getOutputFile();
            result.failure = conversion.getFailure();

            // Zeroed so that a finished file no longer weighs in the fraction of the files under
            // way.
            ownProgress.done = 0;
            ownProgress.total = 0;
            ++filesDone;
        }
    };

    std::vector<std::thread> workers;

    for (auto& workerProgress : progress)
        workers.emplace_back (work, std::ref (workerProgress));

    for (int poll = 0; filesDone.load() < files.size(); ++poll)
    {
        if (onProgress != nullptr && poll % pollsPerProgressReport == 0)
        {
            juce::int64 done = 0, total = 0;

            for (auto& workerProgress : progress)
            {
                done += workerProgress.done.load();
                total += workerProgress.total.load();
            }

            // Sums over the files under way: 50 of 100 samples in one file and 0 of 300 in another
            // give 50/400 = 0.125; with no totals yet it reports 0.
            onProgress (filesDone.load(), total > 0 ? (float) ((double) done / (double) total) : 0.0f);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (pollIntervalMs));
    }

    for (auto& worker : workers)
        worker.join();

    return results;
}
