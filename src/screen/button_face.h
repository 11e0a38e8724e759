#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The face shared by the painted buttons: a rounded fill with white centred text. */
namespace ButtonFace
{
    /** The base colour darkened when the mouse is away, itself under the
        mouse, and brightened while a button is held down on it. */
    juce::Colour fillFor (juce::Colour base, bool mouseOver, bool mouseDown);

    /** The fill for a component's own mouse state, children excluded. */
    juce::Colour fillFor (const juce::Component&, juce::Colour base);

    /** Fills the component's bounds with rounded corners and draws the text
        centred in the graphics context's current font. */
    void draw (juce::Graphics&, const juce::Component&, juce::Colour fill,
               juce::Colour textColour, const juce::String& text);
}
