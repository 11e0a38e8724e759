/*
 * Holds one ConversionRun at a time for a polling user interface. start() and prepare() both
 * forget the last run first. The run's callback appends outcomes under outcomesLock from worker
 * and committer threads, and getRunOutcomes returns a sorted copy. The prepared flag makes the
 * converter count as converting until start() or cancel() clears it.
 */
#include "converter.h"

Converter::Converter() = default;

Converter::~Converter()
{
    // A run cut short by quitting leaves no partial file behind.
    run.reset();
}

SourceProperties Converter::readProperties (const juce::File& file, int type, const StopRequest& stop) const
{
    return formats.readProperties (file, type, stop);
}

bool Converter::hasMp3Encoder() const
{
    return formats.hasMp3Encoder();
}

void Converter::forgetLastRun()
{
    // Destroying the old run cancels it and joins its threads before its outcomes are cleared.
    run.reset();

    {
        const std::lock_guard<std::mutex> guard (outcomesLock);
        outcomes.clear();
    }

    cancelled = false;
    shownFile = -1;
}

void Converter::prepare()
{
    if (isConverting())
        return;

    forgetLastRun();
    prepared = true;
}

void Converter::start (std::vector<RunSource> sources, const juce::File& folder, int formatIndex, ExistingOutputs existing)
{
    // Tests isRunning rather than isConverting, so a prepared converter can still start.
    if (isRunning())
        return;

    forgetLastRun();
    prepared = false;

    ConversionRun::Settings settings;
    settings.folder = folder;
    settings.formatIndex = formatIndex;
    settings.jobs = jobs;
    settings.belowNormalPriority = true;
    settings.existing = existing;

    run = std::make_unique<ConversionRun> (formats, std::move (sources), settings, [this] (const RunOutcome& outcome)
    {
        const std::lock_guard<std::mutex> guard (outcomesLock);
        outcomes.push_back (outcome);
    });

    run->start();
}

void Converter::cancel()
{
    // A prepared run has no threads; clearing the flag is all it takes to cancel it.
    if (prepared.exchange (false))
    {
        cancelled = true;
        return;
    }

    if (! isRunning())
        return;

    cancelled = true;
    run->requestStop();
}

bool Converter::isRunning() const noexcept
{
    return run != nullptr && ! run->isFinished();
}

bool Converter::isConverting() const noexcept
{
    return prepared.load() || isRunning();
}

int Converter::getCurrentFile() const noexcept
{
    if (run == nullptr)
        return -1;

    auto current = run->getLowestInFlight();

    // When no file is in flight, it falls back to the last position handed out. For example, with
    // 4 started it gives 3; with none started it gives -1.
    if (current < 0)
        current = run->getFilesStarted() - 1;

    // Files finish out of order; the number shown only moves on.
    auto shown = shownFile.load();

    // Only raises shownFile. A failed exchange reloads shown, and the loop ends once shown is at
    // least current.
    while (current > shown && ! shownFile.compare_exchange_weak (shown, current))
    {
    }

    return juce::jmax (shown, current);
}

float Converter::getFileProgress() const noexcept
{
    return run != nullptr ? run->getProgressOf (getCurrentFile()) : 0.0f;
}

int Converter::getNumFiles() const noexcept
{
    return run != nullptr ? run->getNumFiles() : 0;
}

std::vector<RunOutcome> Converter::getRunOutcomes() const
{
    const std::lock_guard<std::mutex> guard (outcomesLock);
    auto sorted = outcomes;
    // Outcomes arrive in the order files finish, so they are sorted back into list order.
    std::sort (sorted.begin(), sorted.end(), [] (const RunOutcome& a, const RunOutcome& b) { return a.index < b.index; });
    return sorted;
}
