#pragma once

#include "output_choices.h"
#include "output_names.h"
#include "run_source.h"
#include "stop_request.h"

#include "platform/files.h"

#include <vector>

/** What a run does with an output whose name is already taken in the
    destination folder. */
enum class ExistingOutputs
{
    rename,     ///< keep both: the output takes the first free name "name (n).ext"
    skip,       ///< the source is not converted
    replace     ///< the finished output takes the place of the existing file
};

/** Where each source of a run goes: the destination folder, the source's
    mirrored subfolder, and the name a fresh run into an empty folder gives
    it. Sources that would share a name take "name (1)", "name (2)" and so
    on, in list order; names are compared as the destination's file system
    compares them, so "Kick.wav" and "kick.aiff" are rivals for one name
    where case does not count. Apart from asking how names compare there,
    the plan reads nothing but names: no file is opened and no output is
    looked for, so it is the same whatever the destination holds, and a run
    cut short and run again, or split into shards, names its outputs as one
    whole run does. */
class OutputPlan
{
public:
    OutputPlan (const std::vector<RunSource>& sources, const OutputChoice& choice, const juce::File& destination);

    int size() const noexcept { return (int) planned.size(); }

    /** The planned output of the source at a list position. */
    const juce::File& getOutput (int index) const { return planned[(size_t) index].output; }

    /** The shard, 1 to numShards, that the source at a list position belongs
        to. Sources that want the same name share a shard; the choice depends
        on the output's place below the destination only, so machines that
        mount the destination at different paths agree. */
    int getShard (int index, int numShards) const;

    /** True when the source at a list position belongs to shard `shard` of
        `numShards`; with no shards (0 of 0), every source does. */
    bool isInShard (int index, int shard, int numShards) const;

    /** The list positions whose planned outputs exist in the destination;
        a stop request ends the search early. */
    std::vector<int> findExisting (const StopRequest& stop = neverStopped) const;

    /** How names compare in the destination's folders. */
    const NameComparison& getNameComparison() const noexcept { return comparison; }

private:
    struct Planned
    {
        juce::File output;
        juce::uint64 nameHash;
    };

    NameComparison comparison;
    std::vector<Planned> planned;
};

class OutputNaming;

/** How a run names one source's output. */
struct NamingDecision
{
    enum class Action
    {
        write,      ///< convert into output
        skip,       ///< leave the source: output exists
        fail        ///< leave the source: note says why
    };

    Action action = Action::write;
    juce::File output;

    /** The finished output takes the place of a file already there. */
    bool replaces = false;

    /** Another file that takes the name while the output is written sends
        it to the next free name; otherwise the output fails. */
    bool renameIfTaken = true;

    /** Why the output is not the planned one, or why the source fails. */
    juce::String reason;

    /** Asked again just before a replacing rename, so that a link or file
        that took the name since cannot be replaced; null for no check. */
    const OutputNaming* replaceCheck = nullptr;

    /** What to tell about an output written under the name written: empty
        where it is the planned one. */
    juce::String noteFor (const juce::File& written) const;
};

/** Names a run's outputs from its plan and what it does with outputs that
    exist. Decisions are made in list order, as the run reserves names, and
    each claims its name in the run's OutputNames, which keeps every planned
    name for its own source: no two sources ever get one output, in any mode,
    and a source whose planned name is taken on disk never takes another
    source's planned name instead.

    A replace never replaces one of the run's own sources (the same file,
    told by its identity, whatever path or spelling leads to it), nor a file
    whose identity its file system does not give, nor anything that is not a
    regular file: the output then takes the next free name, and the note
    says why. A read-only file fails the source. */
class OutputNaming
{
public:
    OutputNaming (const std::vector<RunSource>& sources, const OutputPlan& plan, ExistingOutputs mode, OutputNames& names);

    /** The decision for the source at a list position, whose output wanted
        is what its name would be in an empty folder. */
    NamingDecision decide (int index, const juce::File& wanted);

    /** True when the source at a list position is skipped before it is even
        opened: a run that skips finds its planned output there already, so
        a batch with nothing left to do ends about as fast as it is listed. */
    bool skipsUnopened (int index) const;

    /** Why a finished output may not take the place of what target names
        now; empty when it may. */
    juce::String whyNotReplace (const juce::File& target) const;

private:
    /** A read-only file is the one refusal that fails its source rather than
        sending its output to the next free name: someone marked it to be kept. */
    struct Refusal
    {
        juce::String why;
        bool failsTheSource = false;
    };

    Refusal checkReplace (const juce::File& target) const;
    NamingDecision nextFreeName (const juce::File& wanted, const juce::String& why);

    const OutputPlan& plan;
    ExistingOutputs mode;
    OutputNames& names;
    std::vector<PlatformFiles::FileIdentity> sourceIdentities;
};
