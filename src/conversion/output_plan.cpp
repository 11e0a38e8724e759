/*
 * Builds a run's plan from names alone: each source's output is its wanted file, renumbered with
 * "(n)" until its comparison key is unused in this plan, plus a hash of its place below the
 * destination that picks its shard. OutputNaming reserves every planned name for its own source,
 * then turns the plan and the existing-outputs mode into one decision per source, claiming names
 * in the shared OutputNames. In replace mode it checks the target's identity against the sources'
 * and asks the platform whether the file may be replaced.
 */
#include "output_plan.h"

#include "fnv1a.h"

#include <algorithm>
#include <unordered_set>

OutputPlan::OutputPlan (const std::vector<RunSource>& sources, const OutputChoice& choice, const juce::File& destination)
    : comparison (destination)
{
    std::unordered_set<juce::String> taken;
    planned.reserve (sources.size());

    for (const auto& source : sources)
    {
        const auto wanted = choice.getOutputFile (source.file, destination, source.subfolder);
        auto output = wanted;

        // Numbering starts again from the wanted name for each source: three sources wanting
        // Kick.wav get Kick.wav, Kick (1).wav and Kick (2).wav, and a numbered name is won by
        // whichever source comes first in list order.
        for (int number = 1; ! taken.insert (comparison.keyOf (output)).second; ++number)
            output = OutputNames::numbered (wanted, number);

        // Rivals for one name, in any format and in any case the folder
        // does not tell apart, land in one shard.
        const auto place = comparison.relativeKeyOf (wanted.getSiblingFile (wanted.getFileNameWithoutExtension()));
        planned.push_back ({ output, Fnv1a().add (place).get() });
    }
}

int OutputPlan::getShard (int index, int numShards) const
{
    // The hash modulo the count, plus one, gives shards 1 to numShards: a hash of 7 with 3 shards
    // gives shard 2; jmax keeps a count of zero or less from dividing by zero.
    return (int) (planned[(size_t) index].nameHash % (juce::uint64) juce::jmax (1, numShards)) + 1;
}

bool OutputPlan::isInShard (int index, int shard, int numShards) const
{
    // A count of zero or less puts every source in the run.
    return numShards <= 0 || getShard (index, numShards) == shard;
}

std::vector<int> OutputPlan::findExisting (const StopRequest& stop) const
{
    std::vector<int> existing;

    // The stop flag is checked before each file, so a stop returns the positions found so far.
    for (int i = 0; i < size() && ! stop.load(); ++i)
        if (PlatformFiles::isNameTaken (planned[(size_t) i].output))
            existing.push_back (i);

    return existing;
}

juce::String NamingDecision::noteFor (const juce::File& written) const
{
    // An empty reason means the output kept its planned name, and nothing is noted.
    return reason.isEmpty() ? juce::String() : "written as " + written.getFullPathName() + ": " + reason;
}

OutputNaming::OutputNaming (const std::vector<RunSource>& sources, const OutputPlan& outputPlan, ExistingOutputs existing,
                            OutputNames& outputNames)
    : plan (outputPlan), mode (existing), names (outputNames)
{
    // Every planned name is reserved before any decision, so renumbered names never take a name a
    // later source is planned to use.
    for (int i = 0; i < plan.size(); ++i)
        names.keepForItsSource (plan.getOutput (i));

    // Only a replace could put an output in a source's place.
    if (mode == ExistingOutputs::replace)
        for (const auto& source : sources)
            if (const auto identity = PlatformFiles::identify (source.file); identity.isKnown())
                sourceIdentities.push_back (identity);
}

bool OutputNaming::skipsUnopened (int index) const
{
    // Only skip mode looks at the disk here; in other modes the source is always opened.
    return mode == ExistingOutputs::skip && PlatformFiles::isNameTaken (plan.getOutput (index));
}

OutputNaming::Refusal OutputNaming::checkReplace (const juce::File& target) const
{
    const auto identity = PlatformFiles::identify (target);

    // An existing target with no known identity is refused, since it could be a source reached by
    // another path.
    if (identity.exists() && ! identity.isKnown())
        return { target.getFullPathName() + " cannot be told apart from the sources: its file system does not say which file it is" };

    const auto isTheSource = [&identity] (const PlatformFiles::FileIdentity& source) { return source.isSameAs (identity); };

    if (std::any_of (sourceIdentities.begin(), sourceIdentities.end(), isTheSource))
        return { target.getFullPathName() + " is one of the sources" };

    const auto replaceable = PlatformFiles::canReplace (target);
    // The platform's answer supplies the reason text; only readOnly fails the source, and any
    // other refusal sends the output to the next free name.
    return { PlatformFiles::describeRefusal (replaceable, target), replaceable == PlatformFiles::Replaceable::readOnly };
}

juce::String OutputNaming::whyNotReplace (const juce::File& target) const
{
    return checkReplace (target).why;
}

NamingDecision OutputNaming::nextFreeName (const juce::File& wanted, const juce::String& why)
{
    NamingDecision decision;
    // The claim starts from the wanted name rather than the planned one, so a refused replace
    // renumbers from scratch and passes over names kept for other sources.
    decision.output = names.claim (wanted);
    decision.reason = why;
    return decision;
}

NamingDecision OutputNaming::decide (int index, const juce::File& wanted)
{
    const auto& planned = plan.getOutput (index);
    NamingDecision decision;
    decision.output = planned;

    // Rename takes the planned name when free, and otherwise renumbers the wanted name past
    // whatever holds it on disk or in the run.
    if (mode == ExistingOutputs::rename)
    {
        decision.output = names.claimPreferring (planned, wanted);
        return decision;
    }

    // The disk is asked again, since the name may have appeared after skipsUnopened looked.
    if (mode == ExistingOutputs::skip && PlatformFiles::isNameTaken (planned))
    {
        decision.action = NamingDecision::Action::skip;
        return decision;
    }

    if (mode == ExistingOutputs::replace)
    {
        const auto refusal = checkReplace (planned);

        if (refusal.failsTheSource)
        {
            decision.action = NamingDecision::Action::fail;
            decision.reason = refusal.why;
            return decision;
        }

        // A refusal that does not fail the source sends the output to the next free name, with the
        // reason as its note.
        if (refusal.why.isNotEmpty())
            return nextFreeName (wanted, refusal.why);
    }

    if (! names.claimExactly (planned))
    {
        // The plan gives every source a name of its own; a second claim is a
        // fault of the plan, and writing would lose one of the two outputs.
        decision.action = NamingDecision::Action::fail;
        decision.reason = "the run planned " + planned.getFullPathName() + " for another source too";
        return decision;
    }

    // The output holds its exact planned name: a file taking that name while it is written fails
    // the output, and in replace mode replaceCheck lets the run check the target again just before
    // the rename.
    decision.renameIfTaken = false;
    decision.replaces = mode == ExistingOutputs::replace;
    decision.replaceCheck = this;
    return decision;
}
