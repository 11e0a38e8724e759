/*
 * Declares the application's look-and-feel class, a LookAndFeel_V4 subclass whose overrides the
 * framework calls when it draws buttons, tick boxes, text editor outlines, bubbles, combo boxes,
 * slider pop-ups and tooltips. A component uses these overrides only once the object is set as its
 * look and feel, or as the default. The object must outlive every component that refers to it.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tlk
{
    /** The application's look: the framework's dark scheme with the
        application's greys, the embedded regular face as the default
        typeface, flat gradient buttons, thin-outlined combo boxes and
        light-grey pop-ups with small centred text. */
    class TLKLaF : public juce::LookAndFeel_V4
    {
    public:
        TLKLaF();

        juce::Path getTickShape (float height) override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void drawTickBox (juce::Graphics&, juce::Component&,
                          float x, float y, float w, float h,
                          bool ticked, bool isEnabled,
                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

        void drawBubble (juce::Graphics&, juce::BubbleComponent&,
                         const juce::Point<float>& tip, const juce::Rectangle<float>& body) override;

        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                           int buttonX, int buttonY, int buttonW, int buttonH,
                           juce::ComboBox&) override;

        juce::Font getSliderPopupFont (juce::Slider&) override;
        /* Returns BubbleComponent placement flags that say on which sides of the slider its value
           pop-up may appear. */
        int getSliderPopupPlacement (juce::Slider&) override;

        juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                               juce::Rectangle<int> parentArea) override;
        /* The tooltip window sizes itself to the rectangle getTooltipBounds returns, and
           drawTooltip is then given that width and height. */
        void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    private:
        static juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour);

        /* Copying is not allowed, and debug builds report any instance that is never destroyed. */
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TLKLaF)
    };
}
