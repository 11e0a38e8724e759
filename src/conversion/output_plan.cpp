#include "output_plan.h"

#include "fnv1a.h"
#include "platform/files.h"

#include <unordered_set>

OutputPlan::OutputPlan (const std::vector<RunSource>& sources, const OutputChoice& choice, const juce::File& destination)
{
    std::unordered_set<juce::String> taken;
    planned.reserve (sources.size());

    for (const auto& source : sources)
    {
        const auto wanted = choice.getOutputFile (source.file, destination, source.subfolder);
        auto output = wanted;

        for (int number = 1; ! taken.insert (output.getFullPathName()).second; ++number)
            output = OutputNames::numbered (wanted, number);

        // Separators are written one way, so that the same place hashes alike on every system.
        const auto place = wanted.getParentDirectory().getRelativePathFrom (destination).replaceCharacter ('\\', '/');
        planned.push_back ({ output, Fnv1a().add (place + "/" + wanted.getFileNameWithoutExtension()).get() });
    }
}

int OutputPlan::getShard (int index, int numShards) const
{
    return (int) (planned[(size_t) index].nameHash % (juce::uint64) juce::jmax (1, numShards)) + 1;
}

bool OutputPlan::isInShard (int index, int shard, int numShards) const
{
    return numShards <= 0 || getShard (index, numShards) == shard;
}

std::vector<int> OutputPlan::findExisting() const
{
    std::vector<int> existing;

    for (int i = 0; i < size(); ++i)
        if (planned[(size_t) i].output.exists())
            existing.push_back (i);

    return existing;
}

OutputNaming::OutputNaming (const std::vector<RunSource>& sources, const OutputPlan& outputPlan, ExistingOutputs existing,
                            OutputNames& outputNames)
    : plan (outputPlan), mode (existing), names (outputNames)
{
    for (const auto& source : sources)
        sourcePaths.insert (source.file.getFullPathName());
}

bool OutputNaming::skipsUnopened (int index) const
{
    return mode == ExistingOutputs::skip && plan.getOutput (index).exists();
}

NamingDecision OutputNaming::nextFreeName (const juce::File& wanted, const juce::String& why)
{
    NamingDecision decision;
    decision.output = names.claim (wanted);
    decision.note = why.isEmpty() ? juce::String() : "written as " + decision.output.getFullPathName() + ": " + why;
    return decision;
}

NamingDecision OutputNaming::decide (int index, const juce::File& wanted)
{
    const auto& planned = plan.getOutput (index);

    if (mode == ExistingOutputs::rename)
    {
        NamingDecision decision;
        decision.output = names.claimPreferring (planned, wanted);
        return decision;
    }

    if (sourcePaths.count (planned.getFullPathName()) != 0)
        return nextFreeName (wanted, planned.getFullPathName() + " is one of the sources");

    if (mode == ExistingOutputs::skip)
    {
        NamingDecision decision;
        decision.output = planned;
        decision.renameIfTaken = false;

        if (planned.exists() || ! names.claimExactly (planned))
            decision.action = NamingDecision::Action::skip;

        return decision;
    }

    switch (const auto replaceable = PlatformFiles::canReplace (planned))
    {
        case PlatformFiles::Replaceable::notARegularFile:
            return nextFreeName (wanted, PlatformFiles::describeRefusal (replaceable, planned));

        case PlatformFiles::Replaceable::readOnly:
        {
            NamingDecision decision;
            decision.action = NamingDecision::Action::fail;
            decision.output = planned;
            decision.note = PlatformFiles::describeRefusal (replaceable, planned);
            return decision;
        }

        case PlatformFiles::Replaceable::yes:
            break;
    }

    NamingDecision decision;
    decision.output = planned;
    decision.replaces = true;
    decision.renameIfTaken = false;
    names.claimExactly (planned);
    return decision;
}
