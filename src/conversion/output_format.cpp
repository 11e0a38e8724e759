/*
 * Paints the label, the chosen row's name and an arrow placed just after that name's measured
 * width, and remembers how far right clicks count. A left-button release opens the popup of
 * offered rows; menuClosed takes a valid result, repaints, reports the state and re-arms the
 * selector after a delay. The menuShowing flag blocks a second menu while one is open and for
 * rearmDelayMs after it closes.
 */
#include "output_format.h"

#include "kit/colours.h"
#include "kit/fonts.h"
#include "kit/screen_report.h"
#include "output_choices.h"

namespace
{
    constexpr float labelPointHeight = 15.0f;
    constexpr float namePointHeight = 13.0f;
    constexpr int labelInset = 5;
    constexpr int nameColumnX = 100;
    constexpr int arrowGap = 4;
    constexpr float arrowWidth = 10.0f;
    constexpr float arrowTop = 11.0f;
    constexpr float arrowBottom = 19.0f;
    constexpr float clickableBeyondArrow = 12.0f;
}

OutputFormat::OutputFormat()
{
    setRepaintsOnMouseActivity (true);
}

OutputFormat::~OutputFormat() = default;

void OutputFormat::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.setColour (tlk::colours::text);
    g.setFont (tlk::semiBoldFont.withPointHeight (labelPointHeight));
    g.drawText ("Convert to:", labelInset, labelInset, juce::jmax (0, w - 2 * labelInset), juce::jmax (0, h - 2 * labelInset),
                juce::Justification::centredLeft, true);

    const auto nameFont = tlk::regularFont.withPointHeight (namePointHeight);
    const auto* choice = OutputChoices::find (formatIndex);
    const juce::String name (choice != nullptr ? choice->name : "");
    // Clamping to the width keeps the name's width from going negative in a narrow selector.
    const auto x0 = juce::jmin (w, nameColumnX);

    g.setFont (nameFont);
    g.drawText (name, x0, 0, w - x0, h, juce::Justification::centredLeft, true);

    // The arrow follows the name's measured width: a name 60 px wide puts it at 100 + 4 + 60 =
    // 164, and clicks then count up to 164 + 12 = 176.
    const auto arrowX = (float) (x0 + arrowGap + nameFont.getStringWidth (name));

    g.setColour (isEnabled() && isMouseOver() ? tlk::colours::popUp : tlk::colours::text);

    juce::Path arrow;
    arrow.addTriangle (arrowX, arrowTop, arrowX + arrowWidth, arrowTop, arrowX + arrowWidth / 2.0f, arrowBottom);
    g.fillPath (arrow);

    clickableWidth = (int) (arrowX + clickableBeyondArrow);
}

bool OutputFormat::hitTest (int x, int)
{
    // Clicks right of the arrow fall through; until the first paint, clickableWidth's initial
    // value applies.
    return x < clickableWidth;
}

bool OutputFormat::isOffered (const OutputChoice& choice) const
{
    // An MP3 row is offered only while the encoder is available; every other row always is.
    return mp3Available || ! choice.needsMp3Encoder();
}

juce::PopupMenu OutputFormat::createMenu() const
{
    juce::PopupMenu menu;

    for (const auto& choice : OutputChoices::all())
        if (isOffered (choice))
            menu.addItem (choice.getMenuItemId(), choice.name, true, choice.index == formatIndex);

    return menu;
}

void OutputFormat::mouseUp (const juce::MouseEvent& e)
{
    if (menuShowing || ! isEnabled())
        return;

    if (! e.mods.isLeftButtonDown())
        return;

    menuShowing = true;

    // The menu runs a modal loop, in which anything may happen to this selector.
    juce::Component::SafePointer<OutputFormat> safeThis (this);
    const auto result = createMenu().showAt (getScreenBounds());

    if (safeThis != nullptr)
        menuClosed (result);
}

void OutputFormat::menuClosed (int result)
{
    // A dismissed menu returns 0 and finds no row, and a row not on offer is refused here too;
    // either way the old index stays.
    if (const auto* choice = OutputChoices::findByMenuItemId (result); choice != nullptr && isOffered (*choice))
        formatIndex = choice->index;

    repaint();
    tlk::reportScreenState ("format " + juce::String (formatIndex));

    juce::Component::SafePointer<OutputFormat> safeThis (this);

    // Clearing the flag later keeps the click that closed the menu from reopening it at once; the
    // safe pointer skips this if the selector is gone by then.
    juce::Timer::callAfterDelay (rearmDelayMs, [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->menuShowing = false;
    });
}
