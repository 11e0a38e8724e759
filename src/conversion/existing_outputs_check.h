#pragma once

#include "output_plan.h"

#include <atomic>
#include <thread>

/** Counts, on a thread of its own, how many planned outputs of a run exist
    in its destination already. It reads no audio, only names, so it is quick
    even for thousands of files, and a window can wait for it without ever
    stopping. */
class ExistingOutputsCheck
{
public:
    ExistingOutputsCheck (const std::vector<RunSource>& sources, int formatIndex, const juce::File& destination);

    /** Waits for the check to end. */
    ~ExistingOutputsCheck();

    bool isDone() const noexcept { return done.load(); }

    /** Once done: the number of sources whose planned outputs exist. */
    int getNumExisting() const noexcept { return numExisting.load(); }

    int getNumFiles() const noexcept { return numFiles; }

private:
    const int numFiles;
    std::atomic<int> numExisting { 0 };
    std::atomic<bool> done { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (ExistingOutputsCheck)
};
