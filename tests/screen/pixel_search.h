#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <ostream>

namespace juce
{
    inline void PrintTo (const Colour& colour, std::ostream* os)
    {
        *os << "0x" << colour.toString();
    }
}

namespace testing_support
{
    /** The smallest rectangle holding every pixel of the area for which the
        test holds; empty when there is none. */
    inline juce::Rectangle<int> boundsWhere (const juce::Image& image, juce::Rectangle<int> area,
                                             const std::function<bool (juce::Colour)>& test)
    {
        juce::Rectangle<int> found;
        bool any = false;

        for (auto y = area.getY(); y < area.getBottom(); ++y)
        {
            for (auto x = area.getX(); x < area.getRight(); ++x)
            {
                if (! test (image.getPixelAt (x, y)))
                    continue;

                const juce::Rectangle<int> pixel (x, y, 1, 1);
                found = any ? found.getUnion (pixel) : pixel;
                any = true;
            }
        }

        return found;
    }

    inline bool isWhite (juce::Colour colour)
    {
        return colour.getRed() >= 240 && colour.getGreen() >= 240 && colour.getBlue() >= 240;
    }

    /** Brighter on every channel than the limit: the white of icons and text
        over a dark veil, antialiased edges included. */
    inline std::function<bool (juce::Colour)> brighterThan (int limit)
    {
        return [limit] (juce::Colour c) { return c.getRed() > limit && c.getGreen() > limit && c.getBlue() > limit; };
    }
}
