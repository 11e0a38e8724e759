/*
 * Paints the Convert button from the shared files model and reports left-button releases through
 * onClick.
 */
#include "go_button.h"

#include "button_face.h"
#include "kit/colours.h"

namespace
{
    const juce::Colour buttonColour    { 0xff0cca23 };
    const juce::Colour emptyTextColour { 0xcc000000 };
}

GoButton::GoButton()
{
    setRepaintsOnMouseActivity (true);
}

void GoButton::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isLeftButtonDown() && onClick != nullptr)
        onClick();
}

void GoButton::paint (juce::Graphics& g)
{
    // With no files the face is the flat background colour whatever the mouse does, though a
    // release still runs onClick.
    if (filesModel->hasFiles())
        ButtonFace::draw (g, *this, ButtonFace::fillFor (*this, buttonColour), tlk::colours::text, "Convert");
    else
        ButtonFace::draw (g, *this, tlk::colours::background, emptyTextColour, "Convert");
}
