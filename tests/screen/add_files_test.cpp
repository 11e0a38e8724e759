#include "kit/fonts.h"
#include "screen/add_files.h"
#include "screen/on_screen.h"
#include "screen/pixel_search.h"

#include <gtest/gtest.h>

using testing_support::boundsWhere;
using testing_support::brighterThan;

namespace
{
    struct PanelCase
    {
        int height;
        bool supported;
        juce::Rectangle<int> iconPixels;
        int captionTop;
    };

    juce::String describe (const PanelCase& c)
    {
        return juce::String (c.supported ? "supported" : "not supported") + " at 414 x " + juce::String (c.height);
    }

    /** Rendered over white, so the veil shows as the white it lets through. */
    juce::Image renderPanel (int height, bool supported)
    {
        AddFiles panel;
        panel.supported = supported;
        panel.setSize (414, height);
        return testing_support::render (panel, juce::Colours::white);
    }

    // The icon area is the panel less 123 on every side. The plus icon is
    // larger than the area and shrinks to fit it; the barred circle is
    // smaller (137 wide) and keeps its size. Both are centred. At the
    // minimum height the area would reach below the caption's top (266), so
    // it narrows about its centre (y 200) to end 8 above the caption and
    // both icons shrink to 116.
    TEST (AddFilesPanel, DrawsItsIconCentredInTheIconAreaAndItsCaptionBelow)
    {
        const PanelCase cases[] = {
            { 600, true,  { 123, 216, 168, 168 }, 400 },
            { 600, false, { 138, 231, 138, 138 }, 400 },
            { 400, true,  { 149, 142, 116, 116 }, 266 },
            { 400, false, { 149, 142, 116, 116 }, 266 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (describe (c));
            const auto image = renderPanel (c.height, c.supported);

            const auto icon = boundsWhere (image, { 0, 0, 414, c.captionTop }, brighterThan (180));
            EXPECT_LE (std::abs (icon.getX() - c.iconPixels.getX()), 1) << icon.toString();
            EXPECT_LE (std::abs (icon.getY() - c.iconPixels.getY()), 1) << icon.toString();
            EXPECT_LE (std::abs (icon.getRight() - c.iconPixels.getRight()), 1) << icon.toString();
            EXPECT_LE (std::abs (icon.getBottom() - c.iconPixels.getBottom()), 1) << icon.toString();

            const auto caption = boundsWhere (image, { 0, c.captionTop, 414, c.height - c.captionTop }, brighterThan (180));
            ASSERT_FALSE (caption.isEmpty());
            EXPECT_GE (caption.getY(), c.captionTop);
            EXPECT_LT (caption.getY(), c.captionTop + 12);
            EXPECT_LE (std::abs (caption.getX() + caption.getRight() - 414), 2) << caption.toString();
            EXPECT_LT (icon.getBottom(), caption.getY());
        }
    }

    TEST (AddFilesPanel, VeilsTheWholeScreenAtSixtyPercentBlack)
    {
        const auto image = renderPanel (600, true);
        const juce::Colour throughVeil (0x66, 0x66, 0x66);

        for (const auto point : { juce::Point<int> (0, 0), { 413, 599 }, { 60, 300 }, { 207, 120 }, { 350, 500 } })
            EXPECT_TRUE (testing_support::near (image.getPixelAt (point.x, point.y), throughVeil, 1)) << point.toString();
    }

    TEST (AddFilesPanel, CaptionSaysWhetherTheDragCanBeAdded)
    {
        const auto captionWidth = [] (bool supported)
        {
            const auto image = renderPanel (600, supported);
            return boundsWhere (image, { 0, 400, 414, 200 }, brighterThan (180)).getWidth();
        };

        const auto addFilesWidth = tlk::semiBoldFont.withPointHeight (18.0f).getStringWidth ("Add files");
        const auto notSupportedWidth = tlk::semiBoldFont.withPointHeight (18.0f).getStringWidth ("Not supported");

        EXPECT_LE (std::abs (captionWidth (true) - addFilesWidth), 3);
        EXPECT_LE (std::abs (captionWidth (false) - notSupportedWidth), 3);
    }
}
