/*
 * Paints a ring sized to its area. PercentDone refreshes the fraction from getProgress on each
 * timer tick and repaints, until the fraction reaches 1.
 */
#include "percent_done.h"

namespace
{
    const juce::Colour outlineColour  { 0xff000000 };
    const juce::Colour trackColour    { 0xff444444 };
    const juce::Colour progressColour { 0xff1f95e8 };

    constexpr float outlineWidth = 5.0f;
    constexpr float fullTurn = 6.2831855f;

    void strokeCircle (juce::Graphics& g, float cx, float cy, float diameter, float strokeWidth)
    {
        juce::Path circle;
        circle.addEllipse (cx - diameter / 2.0f, cy - diameter / 2.0f, diameter, diameter);
        g.strokePath (circle, juce::PathStrokeType (strokeWidth));
    }
}

void drawProgressRing (juce::Graphics& g, float width, float height, float progress)
{
    const auto cx = width * 0.5f;
    const auto cy = height * 0.5f;
    // r is half the smaller side and t a quarter of r; for a 30 x 30 area that is r = 15, t =
    // 3.75.
    const auto r = juce::jmin (width * 0.5f, height * 0.5f);
    const auto t = r * 0.25f;

    g.setColour (outlineColour);
    strokeCircle (g, cx, cy, r + t / 2.0f, outlineWidth);
    strokeCircle (g, cx, cy, r - t / 2.0f, outlineWidth);

    g.setColour (trackColour);
    strokeCircle (g, cx, cy, r, t);

    if (progress > 0.0f)
    {
        juce::Path arc;
        // The arc has radius r / 2, the same as the track drawn with diameter r, and it sweeps
        // progress turns from angle 0.
        arc.addCentredArc (cx, cy, r / 2.0f, r / 2.0f, 0.0f, 0.0f, progress * fullTurn, true);

        g.setColour (progressColour);
        g.strokePath (arc, juce::PathStrokeType (t));
    }
}

void PercentDone::paint (juce::Graphics& g)
{
    drawProgressRing (g, (float) getWidth(), (float) getHeight(), progress);
}

void PercentDone::timerCallback()
{
    if (getProgress != nullptr)
        progress = getProgress();

    repaint();

    // Nothing restarts the poll from here, so an owner that needs the ring again calls startTimer
    // itself, as ConvertOverlay does on each tick.
    if (progress >= 1.0f)
    {
        stopTimer();
        setVisible (false);
    }
}
