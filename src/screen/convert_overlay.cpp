/*
 * Draws the conversion overlay and drives it from its own timer. Each tick brings back the
 * progress ring and repaints the count read from the shared converter. The overlay hides once the
 * converter reports it is no longer converting. The ring polls the converter's per-file progress
 * by itself. Cancel only asks the converter to cancel, and the overlay notices the end at its next
 * tick.
 */
#include "convert_overlay.h"

#include "button_face.h"
#include "conversion/converter.h"
#include "kit/colours.h"
#include "kit/screen_report.h"

namespace
{
    const juce::Colour veilColour    { 0xe6000000 };
    const juce::Colour cancelColour  { 0xffde1919 };

    constexpr float panelCornerSize = 3.0f;
    constexpr int sideMargin = 50;
    constexpr int ringAboveCentre = 30;
    constexpr int ringExtraHeight = 25;
    constexpr int cancelWidth = 100;
    constexpr int cancelHeight = 35;
    constexpr int panelAboveCentre = 50;
    constexpr int panelBelowCancel = 15;
    constexpr int textInset = 10;
}

CancelButton::CancelButton()
{
    setRepaintsOnMouseActivity (true);
}

void CancelButton::mouseUp (const juce::MouseEvent& e)
{
    // In a mouseUp the modifiers still hold the button being released, so this tells whether it
    // was the left one.
    if (e.mods.isLeftButtonDown() && onClick != nullptr)
        onClick();
}

void CancelButton::paint (juce::Graphics& g)
{
    ButtonFace::draw (g, *this, ButtonFace::fillFor (*this, cancelColour), tlk::colours::text, "Cancel");
}

//==============================================================================
ConvertOverlay::ConvertOverlay()
{
    addAndMakeVisible (percentDone);
    percentDone.getProgress = [this] { return converter->getFileProgress(); };

    addAndMakeVisible (cancelButton);
    cancelButton.onClick = [this] { converter->cancel(); };

    setVisible (false);
}

ConvertOverlay::~ConvertOverlay() = default;

void ConvertOverlay::resized()
{
    const auto w = getWidth();
    const auto halfHeight = getHeight() / 2;

    // Trimming halfHeight - 30 from top and bottom leaves a 60-pixel band about the centre, and
    // the bottom then grows by 25; in a 414 x 600 window the ring gets x 50..364, y 270..355.
    percentDone.setBounds (getLocalBounds()
                               .reduced (sideMargin, halfHeight - ringAboveCentre)
                               .withTrimmedBottom (-ringExtraHeight));

    cancelButton.setBounds (w / 2 - cancelWidth / 2, percentDone.getBottom(), cancelWidth, cancelHeight);
}

void ConvertOverlay::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto panelTop = h / 2 - panelAboveCentre;
    const auto panelWidth = juce::jmax (0, w - 2 * sideMargin);

    g.fillAll (veilColour);

    g.setColour (tlk::colours::background);
    // The panel runs from 50 above the centre to 15 below Cancel; jmax keeps its bottom from
    // rising above its top in a short window.
    g.fillRoundedRectangle (juce::Rectangle<int>::leftTopRightBottom (sideMargin, panelTop,
                                                                      sideMargin + panelWidth,
                                                                      juce::jmax (panelTop, cancelButton.getBottom() + panelBelowCancel))
                                .toFloat(),
                            panelCornerSize);

    // getCurrentFile counts from 0, so the first file reads "Converting 1 / N".
    const juce::String text = "Converting " + juce::String (converter->getCurrentFile() + 1)
                            + " / " + juce::String (converter->getNumFiles());

    g.setColour (tlk::colours::text);
    g.drawText (text,
                juce::Rectangle<int> (sideMargin, panelTop, w - 2 * sideMargin, h - 2 * panelTop).reduced (textInset),
                juce::Justification::centredTop, true);
}

void ConvertOverlay::timerCallback()
{
    // The ring stops and hides itself each time a file reaches 1, so every tick shows it again and
    // restarts its poll for the next file.
    percentDone.setVisible (true);
    percentDone.startTimer (PercentDone::pollIntervalMs);

    repaint();

    if (! converter->isConverting())
    {
        stopTimer();
        setVisible (false);

        // The overlay is already hidden and its timer stopped here, so onRunOver runs once per
        // run.
        if (onRunOver != nullptr)
            onRunOver();
    }
}

void ConvertOverlay::visibilityChanged()
{
    tlk::reportScreenState (isVisible() ? "overlay shown" : "overlay hidden");
}
