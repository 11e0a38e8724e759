#pragma once

#include "name_comparison.h"

#include <mutex>
#include <set>

/** The names that the outputs of one run take.

    A name is free when nothing has it on disk (a link that leads nowhere
    has its name too), no other output of the run has claimed it, and the
    run's plan has not kept it for another source. Names are compared as the
    destination's file system compares them (see NameComparison). When the
    wanted name is taken, the output gets the first free name of the form
    "name (1).ext", "name (2).ext", and so on. Several conversions of one
    run may claim names from different threads. A claimed name stays taken
    for the whole run, also when its output then fails.
*/
class OutputNames
{
public:
    /** Names compared exactly as they are spelled. */
    OutputNames();

    /** Names compared as comparison says; it must outlive this object. */
    explicit OutputNames (const NameComparison& comparison);

    /** Keeps a name for the source the run's plan gives it: claim and
        claimPreferring never hand it to any other output. */
    void keepForItsSource (const juce::File& name);

    /** Claims the first free name for the wanted file. */
    juce::File claim (const juce::File& wanted);

    /** Claims the preferred name if nothing has it and no other output has
        claimed it, else the first free name for the wanted file. */
    juce::File claimPreferring (const juce::File& preferred, const juce::File& wanted);

    /** Claims the name whether a file has it or not; false when the run
        has claimed it already. */
    bool claimExactly (const juce::File& name);

    /** The name the n-th alternative of a wanted file has: "name (n).ext". */
    static juce::File numbered (const juce::File& wanted, int number);

private:
    const NameComparison exactComparison;
    const NameComparison& comparison;
    std::mutex lock;
    std::set<juce::String> claimed;
    std::set<juce::String> kept;
};

/** Creates the folders from root down to folder, one level at a time and
    never root itself: when root has gone, nothing is created. False, with
    the reason, when a folder cannot be made. */
bool createFoldersBelow (const juce::File& root, const juce::File& folder, juce::String& error);
