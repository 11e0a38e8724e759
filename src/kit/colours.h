#pragma once

#include <juce_graphics/juce_graphics.h>

/** The application's palette: the screens, the table and the look and feel
    all paint with these. */
namespace tlk::colours
{
    /** The background grey of every screen and of the framework's widgets. */
    inline const juce::Colour background { 0xff222222 };

    /** The translucent light grey of every pop-up surface: menus, tooltips, bubbles. */
    inline const juce::Colour popUp { 0xf0aaaaaa };

    inline const juce::Colour text { 0xffffffff };
}
