#pragma once

#include "destination_in_sources.h"
#include "output_plan.h"

#include <atomic>
#include <thread>

/** Gets a run's sources ready on a thread of its own: leaves out the files
    that lie inside the destination (see DestinationInSources), and counts
    how many planned outputs of the others exist there already. It reads no
    audio, only names, so it is quick even for thousands of files, and a
    window can wait for it without ever stopping. A slow network folder may
    still hold one look-up up: stop it, and it ends at the next one. */
class ExistingOutputsCheck
{
public:
    ExistingOutputsCheck (std::vector<RunSource> sources, int formatIndex, const juce::File& destination);

    /** Stops the check and waits for it to end: at most one look-up. */
    ~ExistingOutputsCheck();

    /** Asks the check to end at its next look-up, and returns at once. */
    void requestStop() noexcept { stopRequested = true; }

    bool isDone() const noexcept { return done.load(); }

    /** Once done: the sources that a run converts, in list order. */
    std::vector<RunSource>& getSources() noexcept { return sorted.kept; }

    /** Once done: the files inside the destination, and why they are left out. */
    const std::vector<RunSource>& getLeftOut() const noexcept { return sorted.leftOut; }
    const juce::StringArray& getNotes() const noexcept { return sorted.notes; }

    /** Once done: the number of sources whose planned outputs exist. */
    int getNumExisting() const noexcept { return numExisting; }

    /** Once done: the number of sources a run converts. */
    int getNumFiles() const noexcept { return (int) sorted.kept.size(); }

private:
    DestinationInSources::Sorted sorted;
    int numExisting = 0;
    StopRequest stopRequested { false };
    std::atomic<bool> done { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (ExistingOutputsCheck)
};
