#pragma once

#include "screen/display_setup.h"
#include "support/message_loop.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
    /** Paints a component and its children into an image of its size, over a background. */
    inline juce::Image render (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
        juce::Graphics g (image);
        g.fillAll (background);
        component.paintEntireComponent (g, false);
        return image;
    }

    /** True when every channel of the two colours differs by at most the tolerance. */
    inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance
            && std::abs ((int) a.getRed()   - (int) b.getRed())   <= tolerance
            && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
            && std::abs ((int) a.getBlue()  - (int) b.getBlue())  <= tolerance;
    }

    /** Counts the pixels of an area whose colour is near the given one. */
    inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2)
    {
        int count = 0;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), colour, tolerance))
                    ++count;

        return count;
    }

    /** Puts a component in a window of its own and drives the mouse over it the
        way the windowing system does: the pointer is really moved, and the
        events go through the window's peer, so the component's own idea of
        whether the mouse is over it or pressed on it is the real one. */
    class OnScreen
    {
    public:
        explicit OnScreen (juce::Component& c, juce::Point<int> screenPosition = { 200, 200 })
            : component (c)
        {
            prepareDisplay();
            component.setTopLeftPosition (screenPosition);
            component.addToDesktop (0);
            component.setVisible (true);
            runMessageLoopUntil ([this] { return component.isShowing(); }, 5000);

            // No window manager hands out the keyboard focus, and pop-up menus
            // close at once in a program that has none.
            if (auto* peer = component.getPeer())
            {
                peer->grabFocus();
                runMessageLoopUntil ([peer] { return peer->isFocused(); }, 5000);
            }

            moveAway();
        }

        ~OnScreen()
        {
            moveAway();
            component.removeFromDesktop();
        }

        void moveTo (juce::Point<int> local)
        {
            warpPointer (component.localPointToGlobal (local));
            send (local);
        }

        void moveAway()
        {
            warpPointer ({ 5, 5 });
            send ({ -50, -50 });
        }

        void press (juce::Point<int> local, juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
        {
            moveTo (local);
            setButtons (button);
            send (local);
        }

        void release (juce::Point<int> local)
        {
            warpPointer (component.localPointToGlobal (local));
            setButtons (0);
            send (local);
        }

    private:
        // The windowing system's own events for a moved pointer carry the
        // framework's current modifiers, so those follow the simulated buttons.
        static void setButtons (int button)
        {
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers
                                                       .withoutMouseButtons()
                                                       .withFlags (button);
        }

        static void warpPointer (juce::Point<int> screenPosition)
        {
            juce::Desktop::setMousePosition (screenPosition);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        void send (juce::Point<int> local)
        {
            if (auto* peer = component.getPeer())
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local.toFloat(),
                                        juce::ModifierKeys::currentModifiers,
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                        juce::Time::currentTimeMillis());

            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        juce::Component& component;
    };
}
