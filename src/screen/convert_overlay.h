#pragma once

#include "percent_done.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Converter;

/** The red "Cancel" button of the conversion overlay. A left-button release
    runs onClick. */
class CancelButton : public juce::Component
{
public:
    CancelButton();
    ~CancelButton() override = default;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CancelButton)
};

/** Covers the screen while a conversion runs: "Converting n / N", a ring with
    the current file's progress and a Cancel button. Whoever shows it starts
    its timer with pollIntervalMs; it hides itself at the first tick after the
    converter has stopped, and then calls onRunOver. */
class ConvertOverlay : public juce::Component,
                       public juce::Timer
{
public:
    ConvertOverlay();
    ~ConvertOverlay() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void visibilityChanged() override;

    static constexpr int pollIntervalMs = PercentDone::pollIntervalMs;

    /** Called on the message thread by the tick that finds the run over. */
    std::function<void()> onRunOver;

private:
    PercentDone percentDone;
    CancelButton cancelButton;
    juce::SharedResourcePointer<Converter> converter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvertOverlay)
};
