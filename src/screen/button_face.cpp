/*
 * Picks a shade from the mouse state and paints the shared button face. The shade is a fill over
 * the component's whole bounds, with the caption centred on top.
 */
#include "button_face.h"

namespace
{
    constexpr float stateContrast = 0.4f;
    constexpr float cornerSize = 2.5f;
}

namespace ButtonFace
{
    juce::Colour fillFor (juce::Colour base, bool mouseOver, bool mouseDown)
    {
        // Away from the mouse the darker shade wins even while a button is held, so mouseDown only
        // matters under the mouse.
        if (! mouseOver)
            return base.darker (stateContrast);

        return mouseDown ? base.brighter (stateContrast) : base;
    }

    juce::Colour fillFor (const juce::Component& component, juce::Colour base)
    {
        return fillFor (base, component.isMouseOver (false), component.isMouseButtonDown (false));
    }

    void draw (juce::Graphics& g, const juce::Component& component, juce::Colour fill,
               juce::Colour textColour, const juce::String& text)
    {
        const auto area = component.getLocalBounds();

        g.setColour (fill);
        g.fillRoundedRectangle (area.toFloat(), cornerSize);

        g.setColour (textColour);
        g.drawText (text, area, juce::Justification::centred, true);
    }
}
