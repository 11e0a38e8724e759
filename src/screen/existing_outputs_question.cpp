/*
 * Builds the question text and shows it in an alert window that does not block. Its buttons follow
 * the choices table, and the callback maps the result back to an answer. The text and each
 * button's label and screen centre are then reported through reportScreenState.
 */
#include "existing_outputs_question.h"

#include "../kit/screen_report.h"

namespace ExistingOutputsQuestion
{
    juce::String textFor (int numExisting, int numFiles, const juce::File& destination)
    {
        return juce::String (numExisting) + " of " + juce::String (numFiles) + " files already exist in "
             + destination.getFileName() + ".";
    }

    void ask (int numExisting, int numFiles, const juce::File& destination, juce::Component& inFrontOf, Answer onAnswer)
    {
        const auto text = textFor (numExisting, numFiles, destination);
        // With enterModalState's last argument true, the window is deleted when it is dismissed,
        // so nothing here keeps or frees it.
        auto* window = new juce::AlertWindow ({}, text, juce::MessageBoxIconType::NoIcon, &inFrontOf);

        // What a screen reader reads out, the question's one line.
        window->setDescription (text);

        // Button results count from 1; Escape gives 0.
        for (size_t i = 0; i < std::size (choices); ++i)
            window->addButton (choices[i].label, (int) i + 1);

        window->enterModalState (true, juce::ModalCallbackFunction::create ([onAnswer] (int result)
        {
            // Any result outside 1..3, such as Escape's 0, arrives as no answer.
            if (result >= 1 && result <= (int) std::size (choices))
                onAnswer (choices[(size_t) result - 1].answer);
            else
                onAnswer (std::nullopt);
        }), true);

        tlk::reportScreenState ("question " + text);

        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child))
                tlk::reportScreenState ("button " + button->getButtonText() + " at "
                                        + button->getScreenBounds().getCentre().toString());
    }
}
