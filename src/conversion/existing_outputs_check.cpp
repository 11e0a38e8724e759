/*
 * Sorts sources and counts existing outputs on a thread started by the constructor; done turns
 * true last, once sorted and numExisting are set.
 */
#include "existing_outputs_check.h"

ExistingOutputsCheck::ExistingOutputsCheck (std::vector<RunSource> sources, int formatIndex, const juce::File& destination)
{
    const auto* choice = OutputChoices::find (formatIndex);

    thread = std::thread ([this, sources = std::move (sources), choice, destination]() mutable
    {
        sorted = DestinationInSources::leaveOut (std::move (sources), destination, stopRequested);

        if (choice != nullptr && ! stopRequested.load())
            numExisting = (int) OutputPlan (sorted.kept, *choice, destination).findExisting (stopRequested).size();

        done = true;
    });
}

ExistingOutputsCheck::~ExistingOutputsCheck()
{
    requestStop();
    // Joined after the stop request, so the lambda never outlives this.
    thread.join();
}
