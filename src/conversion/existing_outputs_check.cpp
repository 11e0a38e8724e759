#include "existing_outputs_check.h"

ExistingOutputsCheck::ExistingOutputsCheck (const std::vector<RunSource>& sources, int formatIndex,
                                            const juce::File& destination)
    : numFiles ((int) sources.size())
{
    const auto* choice = OutputChoices::find (formatIndex);

    thread = std::thread ([this, sources, choice, destination]
    {
        if (choice != nullptr)
            numExisting = (int) OutputPlan (sources, *choice, destination).findExisting().size();

        done = true;
    });
}

ExistingOutputsCheck::~ExistingOutputsCheck()
{
    thread.join();
}
