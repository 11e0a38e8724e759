/*
 * Converts a batch on worker threads plus one committer thread. The first worker plans the outputs
 * under a once flag. Every worker then takes run positions from a shared atomic counter and
 * converts each one. A file must hold its position's turn (nextToName under turnLock) before it
 * reserves an output name, so names are decided in list order. A complete conversion goes to the
 * committer, which reports it once it is in place; every other outcome is reported on its worker.
 * workersRunning counts the workers and the committer, and isFinished holds once all of them have
 * called leave().
 */
#include "conversion_run.h"

#include "caught_exception.h"
#include "platform/threads.h"

#include <algorithm>

namespace
{
    const OutputChoice& choiceAt (int formatIndex)
    {
        const auto* choice = OutputChoices::find (formatIndex);
        // The default's lookup is dereferenced unchecked, so defaultIndex must always find a
        // choice.
        return choice != nullptr ? *choice : *OutputChoices::find (OutputChoices::defaultIndex);
    }
}

int ConversionRun::defaultJobs()
{
    // Clamped to at least one worker in case the CPU count reads as zero.
    return juce::jmax (1, juce::SystemStats::getNumCpus());
}

ConversionRun::ConversionRun (const AudioFormats& audioFormats, std::vector<RunSource> runSources,
                              Settings runSettings, OutcomeCallback callback)
    : formats (audioFormats),
      sources (std::move (runSources)),
      settings (std::move (runSettings)),
      choice (choiceAt (settings.formatIndex)),
      onOutcome (std::move (callback))
{
    // Without shards every source is a member, so getNumFiles gives the full count before
    // planning; with shards it stays 0 until planOutputs sets it.
    if (settings.numShards <= 0)
        numMembers = (int) sources.size();
}

// Runs on whichever worker reaches call_once first. The others block there until it returns, so
// plan, naming and members are complete before any worker reads them.
void ConversionRun::planOutputs()
{
    try
    {
        // The order matters: names is built from the plan's name comparison, and naming uses both.
        plan = std::make_unique<OutputPlan> (sources, choice, settings.folder);
        names = std::make_unique<OutputNames> (plan->getNameComparison());
        naming = std::make_unique<OutputNaming> (sources, *plan, settings.existing, *names);

        // members maps a run position to a source's index in the whole list, kept in list order.
        for (int i = 0; i < (int) sources.size(); ++i)
            if (plan->isInShard (i, settings.shard, settings.numShards))
                members.push_back (i);

        removeAbandonedFiles();
    }
    catch (...)
    {
        // Every source then fails with the reason, shard or not.
        planFailure = "the outputs could not be planned: " + describeCaughtException();
        // The try may have filled part of members before it threw.
        members.clear();

        for (int i = 0; i < (int) sources.size(); ++i)
            members.push_back (i);
    }

    // Set only after members is complete, so getNumFiles never counts a position that is not there
    // yet.
    numMembers = (int) members.size();
}

void ConversionRun::removeAbandonedFiles()
{
    // Where this run's outputs go, a stopped run may have left the partial
    // outputs of the same sources; files that other runs still write, such
    // as other shards', are held, and left.
    std::vector<juce::File> folders;

    for (const auto member : members)
    {
        // Each folder goes into the list once, however many outputs it holds.
        const auto folder = plan->getOutput (member).getParentDirectory();

        if (std::find (folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back (folder);
    }

    abandonedFiles = TemporaryFiles::removeAbandoned (folders);
}

ConversionRun::~ConversionRun()
{
    // Stops and joins every thread before the members their lambdas reach through this are
    // destroyed.
    cancel();
}

void ConversionRun::start()
{
    jassert (workers.empty());

    // The worker count is kept between 1 and the number of sources (at least 1). For example, jobs
    // 8 with 3 sources gives 3 workers, and jobs 0 gives 1.
    const auto numWorkers = juce::jlimit (1, juce::jmax (1, (int) sources.size()), settings.jobs);
    workersConverting = numWorkers;
    // One more than the workers, because the committer thread also calls leave().
    workersRunning = numWorkers + 1;

    // Every slot is made before any thread starts, so the slots vector never reallocates while
    // workers and pollers read it.
    for (int i = 0; i < numWorkers; ++i)
        slots.push_back (std::make_unique<Slot>());

    for (auto& slot : slots)
        workers.emplace_back ([this, &slot = *slot] { work (slot); });

    workers.emplace_back ([this]
    {
        if (settings.belowNormalPriority)
            PlatformThreads::lowerThisThreadsPriority();

        committer.run();
        leave();
    });
}

void ConversionRun::leave()
{
    {
        // The count drops under finishLock, so a waiter in waitForFinish cannot test isFinished
        // and then miss this notify.
        const std::lock_guard<std::mutex> guard (finishLock);
        --workersRunning;
    }

    finished.notify_all();
}

void ConversionRun::report (const RunOutcome& outcome)
{
    if (onOutcome != nullptr)
        onOutcome (outcome);

    // Counted after the callback returns, so getFilesFinished never runs ahead of the outcomes
    // already delivered.
    ++filesFinished;
}

void ConversionRun::requestStop()
{
    {
        // The flag is set under turnLock, so a worker waiting in takeTurn cannot test its
        // predicate and then miss the notify.
        const std::lock_guard<std::mutex> guard (turnLock);
        stopRequested = true;
    }

    turnChanged.notify_all();
}

void ConversionRun::cancel()
{
    requestStop();
    waitUntilFinished();
}

void ConversionRun::waitUntilFinished()
{
    // Before start() the list is empty, and this returns at once.
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
}

bool ConversionRun::waitForFinish (int milliseconds)
{
    std::unique_lock<std::mutex> lock (finishLock);
    // The predicate is checked again on every wakeup, and its value is returned even at the
    // timeout.
    return finished.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return isFinished(); });
}

void ConversionRun::work (Slot& slot)
{
    if (settings.belowNormalPriority)
        PlatformThreads::lowerThisThreadsPriority();

    std::call_once (planOnce, [this] { planOutputs(); });
    SampleBlock block;

    for (;;)
    {
        // Each increment hands out one position to exactly one worker. The counter goes on
        // climbing past the end, which getFilesStarted clamps.
        const auto index = nextToHandOut++;

        if (index >= getNumFiles())
            break;

        convert (index, slot, block);
    }

    // The last worker to stop converting closes the committer, so nothing more can be added to it.
    if (--workersConverting == 0)
        committer.close();

    leave();
}

void ConversionRun::describe (const FileConversion& conversion, RunOutcome& outcome)
{
    outcome.output = conversion.getOutputFile();
    outcome.failure = conversion.getFailure();
    outcome.skipped = conversion.wasSkipped();
    outcome.stopped = conversion.wasStopped();
    outcome.note = conversion.getNote();
    outcome.clippedSamples = conversion.getClippedSamples();
    outcome.clippedPeak = conversion.getClippedPeak();
}

void ConversionRun::convert (int position, Slot& slot, SampleBlock& block)
{
    const auto index = members[(size_t) position];
    const auto& source = sources[(size_t) index];
    RunOutcome outcome;
    outcome.index = index;
    outcome.source = source.file;

    // A stop before the file starts reports it as stopped without its turn; waits for turns end on
    // a stop, so later files never wait for this one.
    if (stopRequested.load())
    {
        outcome.stopped = true;
        return report (outcome);
    }

    // Checked before naming is used, because naming can be null when planning threw; every member
    // then fails with the same reason.
    if (planFailure.isNotEmpty())
    {
        outcome.failure = planFailure;
        return report (outcome);
    }

    // A file skipped unopened still takes its turn, so the files after it can name theirs.
    if (naming->skipsUnopened (index))
    {
        passTurn (position);
        outcome.skipped = true;
        outcome.output = plan->getOutput (index);
        return report (outcome);
    }

    // The figures are zeroed before index names the new position, so a poller that sees the
    // position does not read the previous file's figures.
    slot.done = 0;
    slot.total = 0;
    slot.index = position;

    bool reserved = false;
    std::unique_ptr<FileConversion> complete;

    try
    {
        auto conversion = std::make_unique<FileConversion> (formats, source.file, source.type, choice, settings.folder,
                                                            choice.getOutputFile (source.file, settings.folder, source.subfolder),
                                                            *names, block, stopRequested);

        const auto isComplete = conversion->convert ([&] (const juce::File& wanted)
                                                     {
                                                         // Records that the turn was taken here, so it is not
                                                         // passed a second time below.
                                                         reserved = true;
                                                         return reserveInTurn (position, wanted);
                                                     },
                                                     [&slot] (juce::int64 done, juce::int64 total)
                                                     {
                                                         slot.total.store (total, std::memory_order_release);
                                                         slot.done.store (done, std::memory_order_release);
                                                     });

        // Only a complete conversion goes to the committer; a failed, skipped or stopped one is
        // described and reported right away.
        if (isComplete)
            complete = std::move (conversion);
        else
            describe (*conversion, outcome);
    }
    catch (...)
    {
        // The conversion removed its partial output as it unwound.
        outcome.output = juce::File();
        // If the throw came from inside the turn, takeTurn has already handed the turn on, and
        // reserved keeps it from being passed again.
        outcome.failure = describeCaughtException();
    }

    // A source that could not be opened takes no name, but the files after
    // it must still wait for its place in the order.
    if (! reserved)
        passTurn (position);

    // The slot stays on this position until its turn is settled, so the file counts as in flight
    // while it waits.
    slot.index = -1;

    if (complete == nullptr)
        return report (outcome);

    // The output is reported once it is in place, while this worker goes on.
    committer.add (std::move (complete), [this, outcome] (FileConversion& conversion, bool converted) mutable
    {
        // Runs on the committer thread. It fills a copy of outcome captured at add time, which is
        // why the lambda is mutable.
        describe (conversion, outcome);
        outcome.converted = converted;
        report (outcome);
    });
}

NamingDecision ConversionRun::reserveInTurn (int position, const juce::File& wanted)
{
    // Only a stop ends the wait for the turn without a decision.
    NamingDecision decision;
    // Starts as fail, so a wait that a stop ends unrun gives the conversion a failure.
    decision.action = NamingDecision::Action::fail;
    // decide takes the source's index in the whole list, while turns go by run position.
    takeTurn (position, [&] { decision = naming->decide (members[(size_t) position], wanted); });
    return decision;
}

void ConversionRun::passTurn (int position)
{
    takeTurn (position, [] {});
}

void ConversionRun::takeTurn (int index, const std::function<void()>& inTurn)
{
    std::unique_lock<std::mutex> lock (turnLock);
    // Positions take turns in order 0, 1, 2. For example, position 3 waits here until positions 0,
    // 1 and 2 have each reserved or passed.
    turnChanged.wait (lock, [this, index] { return nextToName == index || stopRequested.load(); });

    // A stop woke it before its turn came, so inTurn is not run and nextToName does not move.
    if (nextToName != index)
        return;

    // The turn moves on even when deciding throws, or every later file
    // would wait for it forever.
    const auto handOn = [&]
    {
        ++nextToName;
        // Unlocking before notifying lets woken waiters take the lock at once; unique_lock knows
        // it is unlocked, so its destructor does not unlock it again.
        lock.unlock();
        turnChanged.notify_all();
    };

    try
    {
        inTurn();
    }
    catch (...)
    {
        handOn();
        throw;
    }

    handOn();
}

int ConversionRun::getLowestInFlight() const noexcept
{
    // -1 stays when no slot holds a position.
    auto lowest = -1;

    for (const auto& slot : slots)
    {
        const auto index = slot->index.load();

        if (index >= 0 && (lowest < 0 || index < lowest))
            lowest = index;
    }

    return lowest;
}

float ConversionRun::getProgressOf (int index) const noexcept
{
    if (index < 0)
        return 0.0f;

    for (const auto& slot : slots)
    {
        if (slot->index.load() != index)
            continue;

        const auto total = slot->total.load (std::memory_order_acquire);
        const auto done = slot->done.load (std::memory_order_acquire);

        // The worker may have gone on to a longer file meanwhile, whose
        // figures would not belong with these.
        if (slot->index.load() != index)
            break;

        // For example, done 3 of total 4 gives 0.75; a total of 0 gives 0.
        return total > 0 ? (float) ((double) done / (double) total) : 0.0f;
    }

    // A position found in no slot counts as done if it was handed out. For example, with 5
    // started, position 2 gives 1 and position 7 gives 0.
    return index < getFilesStarted() ? 1.0f : 0.0f;
}

float ConversionRun::getProgressInFlight() const noexcept
{
    auto sum = 0.0f;

    for (const auto& slot : slots)
        if (const auto index = slot->index.load(); index >= 0)
            sum += getProgressOf (index);

    return sum;
}
