#pragma once

#include "../conversion/output_plan.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The one question asked before a run when some of its planned outputs
    exist already: "12 of 40 files already exist in out." with the buttons
    "Skip them", "Replace them" and "Keep both"; Escape cancels. It is asked
    without stopping the window, and answered through a callback. */
namespace ExistingOutputsQuestion
{
    /** What the question says. */
    juce::String textFor (int numExisting, int numFiles, const juce::File& destination);

    /** What each button answers, in the order they are shown. */
    struct Choice
    {
        const char* label;
        ExistingOutputs answer;
    };

    constexpr Choice choices[] = {
        { "Skip them",    ExistingOutputs::skip },
        { "Replace them", ExistingOutputs::replace },
        { "Keep both",    ExistingOutputs::rename },
    };

    using Answer = std::function<void (std::optional<ExistingOutputs>)>;

    /** Shows the question in front of the given component; onAnswer gets the
        choice, or nothing when the question was cancelled. */
    void ask (int numExisting, int numFiles, const juce::File& destination, juce::Component& inFrontOf, Answer onAnswer);
}
