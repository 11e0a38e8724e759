#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Draws a progress fraction as a blue arc clockwise from the top over a grey
    ring with black outlines, centred in a width x height area. A fraction
    that is not above 0 (or not a number) draws no arc. */
void drawProgressRing (juce::Graphics&, float width, float height, float progress);

/** A progress ring that polls its fraction through getProgress while its timer
    runs, and hides itself once the fraction reaches 1. Whoever shows it
    starts its timer. */
class PercentDone : public juce::Component,
                    public juce::Timer
{
public:
    PercentDone() = default;
    ~PercentDone() override = default;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    static constexpr int pollIntervalMs = 40;

    std::function<float()> getProgress;
    float progress = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PercentDone)
};
