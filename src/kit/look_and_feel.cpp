/*
 * Gives the application's widgets their look. The constructor maps the shared palette onto the
 * framework's colour ids and makes the embedded regular face the default sans-serif. The drawing
 * overrides then read those ids back through findColour, so a colour changed here restyles every
 * widget that asks for it. Tooltip sizing and tooltip drawing share one text layout routine, so
 * the bounds chosen fit the text that is drawn.
 */
#include "look_and_feel.h"

#include "colours.h"
#include "fonts.h"

namespace tlk
{
    namespace
    {
        // Fraction of a button's height over which its gradient fades from the darkened base
        // colour to the plain background.
        constexpr float gradientDepth = 0.666f;
        constexpr float edgeDarkening = 0.4f;
        // Amounts passed to Colour::contrasting. A pressed button shifts further from its colour
        // than a hovered one, so the two states look different.
        constexpr float pressedContrast = 0.2f;
        constexpr float hoverContrast = 0.05f;

        constexpr float popUpCornerSize = 2.0f;
        // The arrow's base is the smallest of this width and a fifth of the body's width and
        // height, so small bubbles get narrower arrows.
        constexpr float bubbleArrowWidth = 15.0f;
        constexpr float bubbleArrowShare = 0.2f;

        constexpr float tooltipPointHeight = 11.0f;
        constexpr float tooltipMaxWidth = 400.0f;
        constexpr float tooltipPaddingX = 14.0f;
        constexpr float tooltipPaddingY = 6.0f;
        // Offsets from the pointer to the tip in getTooltipBounds: the left gap applies when the
        // tip opens left of the pointer, the right gap when it opens to the right.
        constexpr int tooltipGapLeft = 12;
        constexpr int tooltipGapRight = 24;
        constexpr int tooltipGapVertical = 6;

        constexpr float sliderPopupPointHeight = 12.0f;
    }

    TLKLaF::TLKLaF()
    {
        // One lighter shade serves the focused editor outline, a button that is on, and the
        // scrollbar thumb.
        const auto highlight = colours::background.brighter (0.4f);

        setColour (juce::PopupMenu::backgroundColourId, colours::popUp);
        setColour (juce::PopupMenu::textColourId, juce::Colours::black);
        setColour (juce::TooltipWindow::backgroundColourId, colours::popUp);
        setColour (juce::TooltipWindow::textColourId, juce::Colours::black);
        setColour (juce::BubbleComponent::backgroundColourId, colours::popUp);
        setColour (juce::BubbleComponent::outlineColourId, juce::Colours::black);
        setColour (juce::TextEditor::backgroundColourId, colours::background);
        setColour (juce::TextEditor::outlineColourId, colours::background);
        setColour (juce::TextEditor::focusedOutlineColourId, highlight);
        setColour (juce::TextEditor::textColourId, colours::text);
        setColour (juce::CaretComponent::caretColourId, colours::text);
        setColour (juce::TextButton::buttonColourId, colours::background);
        setColour (juce::TextButton::buttonOnColourId, highlight);
        setColour (juce::TextButton::textColourOffId, colours::text);
        setColour (juce::ListBox::backgroundColourId, colours::background);
        setColour (juce::ComboBox::backgroundColourId, colours::background);
        setColour (juce::ComboBox::outlineColourId, colours::popUp);
        setColour (juce::ScrollBar::thumbColourId, highlight);

        // Text drawn with the framework's default font then uses the embedded regular face; this
        // call makes that face's font if nothing has made it yet.
        setDefaultSansSerifTypeface (regularFont.getTypefacePtr());
    }

    juce::Path TLKLaF::getTickShape (float height)
    {
        juce::Path tick;
        // Two thick strokes in a box about two heights square: a short one down to the bottom near
        // x = height, and a long one up to the top right. Callers scale the path, so only its
        // proportions matter.
        tick.addLineSegment ({ 0.0f, 1.2f * height, 1.05f * height, 2.0f * height }, 0.5f * height);
        tick.addLineSegment ({ 0.95f * height, 2.0f * height, 2.0f * height, 0.0f }, 0.5f * height);
        return tick;
    }

    void TLKLaF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        const auto width = (float) button.getWidth();
        const auto height = (float) button.getHeight();

        auto base = backgroundColour;

        // Pressed takes priority over hovered when both flags are set.
        if (shouldDrawButtonAsDown)
            base = base.contrasting (pressedContrast);
        else if (shouldDrawButtonAsHighlighted)
            base = base.contrasting (hoverContrast);

        // The gradient runs down from the top, from the darkened base to the background at two
        // thirds of the height. For example, a 30-pixel button reaches plain background at y = 20
        // and stays flat below that.
        g.setGradientFill (juce::ColourGradient (base.darker (edgeDarkening), 0.0f, 0.0f,
                                                 colours::background, 0.0f, gradientDepth * height,
                                                 false));
        g.fillRect (button.getLocalBounds());

        // Edges shared with a neighbouring button are left open so that a row
        // of connected buttons reads as one control.
        g.setColour (button.findColour (juce::ComboBox::outlineColourId));

        if (! button.isConnectedOnLeft())
            g.drawLine (0.0f, 0.0f, 0.0f, height);

        if (! button.isConnectedOnRight())
            g.drawLine (width, 0.0f, width, height);

        if (! button.isConnectedOnTop())
            g.drawLine (0.0f, 0.0f, width, 0.0f);

        if (! button.isConnectedOnBottom())
            g.drawLine (0.0f, height, width, height);
    }

    void TLKLaF::drawTickBox (juce::Graphics& g, juce::Component& component,
                              float x, float y, float w, float h,
                              bool ticked, bool, bool, bool)
    {
        // The hover, press and enabled flags are ignored. The box always uses the disabled tick
        // colour, and only the tick itself uses the tick colour.
        g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
        g.drawRect (juce::Rectangle<float> (x, y, w, h), 1.0f);

        if (! ticked)
            return;

        g.setColour (component.findColour (juce::ToggleButton::tickColourId));
        const auto tick = getTickShape (0.75f);
        // The tick is stretched to fill this area without keeping its proportions. The area is
        // inset 4 pixels at the sides and 5 at top and bottom, and clamped at zero for boxes too
        // small to hold it.
        const juce::Rectangle<float> tickArea (x + 4.0f, y + 5.0f, juce::jmax (0.0f, w - 8.0f), juce::jmax (0.0f, h - 10.0f));
        g.fillPath (tick, tick.getTransformToScaleToFit (tickArea, false));
    }

    void TLKLaF::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
    {
        // A disabled editor gets neither the outline nor the bevel.
        if (! textEditor.isEnabled())
            return;

        auto shadow = textEditor.findColour (juce::TextEditor::shadowColourId);

        // Only an editable editor with focus gets the highlight rectangle; its bevel shadow is
        // then drawn at three quarters of its alpha.
        if (textEditor.hasKeyboardFocus (true) && ! textEditor.isReadOnly())
        {
            g.setColour (textEditor.findColour (juce::TextEditor::focusedOutlineColourId));
            g.drawRect (0, 0, width, height);
            shadow = shadow.withMultipliedAlpha (0.75f);
        }

        g.setOpacity (1.0f);
        // The bevel is two pixels taller than the editor, so its bottom edge falls below the
        // editor's bounds.
        drawBevel (g, 0, 0, width, height + 2, 3, shadow, shadow);
    }

    void TLKLaF::drawBubble (juce::Graphics& g, juce::BubbleComponent& bubble,
                             const juce::Point<float>& tip, const juce::Rectangle<float>& body)
    {
        // The union with a one-pixel square at the tip gives addBubble an area that holds both the
        // body and the arrow's point.
        const auto maximumArea = body.getUnion ({ tip.x, tip.y, 1.0f, 1.0f });
        // For example, a 40 by 20 body gets an arrow base of min(15, 8, 4) = 4.
        const auto arrowBaseWidth = juce::jmin (bubbleArrowWidth,
                                                body.getWidth() * bubbleArrowShare,
                                                body.getHeight() * bubbleArrowShare);

        juce::Path outline;
        // The half-pixel inset keeps the one-pixel outline stroke inside the body's bounds.
        outline.addBubble (body.reduced (0.5f), maximumArea, tip, popUpCornerSize, arrowBaseWidth);

        g.setColour (bubble.findColour (juce::BubbleComponent::backgroundColourId));
        g.fillPath (outline);

        g.setColour (bubble.findColour (juce::BubbleComponent::outlineColourId));
        g.strokePath (outline, juce::PathStrokeType (1.0f));
    }

    void TLKLaF::drawComboBox (juce::Graphics& g, int width, int height, bool,
                               int, int, int, int, juce::ComboBox& box)
    {
        const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);

        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        g.fillRect (bounds);

        g.setColour (box.findColour (juce::ComboBox::outlineColourId));
        g.drawRect (bounds, 1.0f);

        // For example, with height 24: (18 - 6) * 0.5 = 6. The arrow is then about 8 wide and 6
        // tall, its left edge 15 pixels in from the right edge and its top at 9.6.
        const auto arrowSize = (0.75f * (float) height - (float) (height / 4)) * 0.5f;
        const auto left = (float) width - 2.5f * arrowSize;
        const auto top = 0.4f * (float) height;

        juce::Path arrow;
        arrow.addTriangle (left, top,
                           left + 1.33f * arrowSize, top,
                           left + 0.665f * arrowSize, top + arrowSize);

        g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
        g.fillPath (arrow);
    }

    juce::Font TLKLaF::getSliderPopupFont (juce::Slider&)
    {
        // Slider value pop-ups use the semi-bold face at 12 points.
        return semiBoldFont.withPointHeight (sliderPopupPointHeight);
    }

    int TLKLaF::getSliderPopupPlacement (juce::Slider&)
    {
        // The value pop-up opens to the left of the slider.
        return juce::BubbleComponent::left;
    }

    juce::Rectangle<int> TLKLaF::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
    {
        // The colour does not affect the size, so the layout measured here matches the one
        // drawTooltip draws.
        const auto layout = layoutTooltipText (tipText, juce::Colours::black);
        // For example, text laid out 200 by 15 gives a 214 by 21 tip.
        const auto width = (int) (layout.getWidth() + tooltipPaddingX);
        const auto height = (int) (layout.getHeight() + tooltipPaddingY);

        // The tip opens away from the nearer edges of the area, so the pointer
        // never covers it.
        const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (width + tooltipGapLeft)
                                                             : screenPos.x + tooltipGapRight;
        // For example, a pointer at (900, 100) in a 1000 by 800 area with a 214 by 21 tip is in
        // the right half, so x = 900 - 226 = 674, and in the top half, so y = 106.
        const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (height + tooltipGapVertical)
                                                             : screenPos.y + tooltipGapVertical;

        // constrainedWithin shifts the tip back inside the area, and shrinks it only where it is
        // larger than the area.
        return juce::Rectangle<int> (x, y, width, height).constrainedWithin (parentArea);
    }

    void TLKLaF::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
    {
        const juce::Rectangle<float> bounds ((float) width, (float) height);

        g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
        g.fillRoundedRectangle (bounds, popUpCornerSize);

        g.setColour (findColour (juce::TooltipWindow::outlineColourId));
        // Inset by half a pixel and clamped at zero size, so the one-pixel stroke stays within the
        // window.
        g.drawRoundedRectangle ({ 0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f), juce::jmax (0.0f, bounds.getHeight() - 1.0f) },
                                popUpCornerSize, 1.0f);

        // The text is laid out again at draw time, in the window's text colour.
        layoutTooltipText (text, findColour (juce::TooltipWindow::textColourId)).draw (g, bounds);
    }

    juce::TextLayout TLKLaF::layoutTooltipText (const juce::String& text, juce::Colour colour)
    {
        juce::AttributedString string;
        string.setJustification (juce::Justification::centred);
        string.append (text, regularFont.withPointHeight (tooltipPointHeight), colour);

        juce::TextLayout layout;
        // Text wider than 400 is wrapped into lines of similar width, rather than one long line
        // followed by a short one.
        layout.createLayoutWithBalancedLineLengths (string, tooltipMaxWidth);
        return layout;
    }
}
