/*
 * Tests tlk::TLKLaF in two ways: by asking it for colours, fonts and tooltip bounds, and by
 * painting its drawing methods into blank ARGB images and then probing single pixels or the
 * bounding box of pixels that pass a test. The fixture installs the look and feel as the desktop
 * default for the length of each test, so components made inside a test, and a font built with
 * only a height, resolve through it. Flat fills are compared exactly. Antialiased or blended
 * pixels are compared with near and a small tolerance.
 */
#include "kit/fonts.h"
#include "kit/look_and_feel.h"
#include "screen/on_screen.h"
#include "screen/pixel_search.h"

#include <gtest/gtest.h>

#include <array>

using testing_support::boundsWhere;
using testing_support::near;

namespace
{
    // Opaque grey (alpha 0xff) that the button tests pass in as the button colour, and that the
    // text editor, button, list box and combo box faces are expected to equal.
    const juce::Colour grey { 0xff222222 };
    // Light colour with alpha 0xf0, matching the pop-up, tooltip, bubble and combo outline entries
    // in the expected table; blended over grey, it gives the outline pixels checked below.
    const juce::Colour popUp { 0xf0aaaaaa };

    /** The look and feel as the application uses it: installed as the default,
        so that components without a look of their own take its colours. */
    class LookAndFeelTest : public ::testing::Test
    {
    protected:
        // Setting the default before the test body runs lets components created there pick up laf;
        // the destructor clears it before the member laf is destroyed, which happens only after
        // the destructor body has run.
        LookAndFeelTest()   { juce::Desktop::getInstance().setDefaultLookAndFeel (&laf); }
        ~LookAndFeelTest()  { juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr); }

        // The last argument clears the image to fully transparent, so any pixel with alpha above
        // zero was painted by the call under test.
        static juce::Image blank (int width, int height)
        {
            return juce::Image (juce::Image::ARGB, width, height, true);
        }

        // Fresh instance for each test, since gtest builds a new fixture per test.
        tlk::TLKLaF laf;
    };

    TEST_F (LookAndFeelTest, ReplacesTheSchemeColoursWithTheApplicationGreys)
    {
        // Each colour id paired with its expected ARGB value; a failing entry is reported with its
        // id in hex so it can be found in this table.
        const std::pair<int, juce::uint32> expected[] = {
            { juce::PopupMenu::backgroundColourId,        0xf0aaaaaa },
            { juce::PopupMenu::textColourId,              0xff000000 },
            { juce::TooltipWindow::backgroundColourId,    0xf0aaaaaa },
            { juce::TooltipWindow::textColourId,          0xff000000 },
            { juce::BubbleComponent::backgroundColourId,  0xf0aaaaaa },
            { juce::BubbleComponent::outlineColourId,     0xff000000 },
            { juce::TextEditor::backgroundColourId,       0xff222222 },
            { juce::TextEditor::outlineColourId,          0xff222222 },
            { juce::TextEditor::focusedOutlineColourId,   0xff616161 },
            { juce::TextEditor::textColourId,             0xffffffff },
            { juce::CaretComponent::caretColourId,        0xffffffff },
            { juce::TextButton::buttonColourId,           0xff222222 },
            { juce::TextButton::buttonOnColourId,         0xff616161 },
            { juce::TextButton::textColourOffId,          0xffffffff },
            { juce::ListBox::backgroundColourId,          0xff222222 },
            { juce::ComboBox::backgroundColourId,         0xff222222 },
            { juce::ComboBox::outlineColourId,            0xf0aaaaaa },
            { juce::ScrollBar::thumbColourId,             0xff616161 },
        };

        for (const auto& [id, argb] : expected)
            EXPECT_EQ (laf.findColour (id), juce::Colour (argb)) << "colour id 0x" << juce::String::toHexString (id);

        // A stock LookAndFeel_V4 shows that an id outside the table, the slider thumb, keeps the
        // base class's colour.
        const juce::LookAndFeel_V4 stock;
        EXPECT_EQ (laf.findColour (juce::Slider::thumbColourId), stock.findColour (juce::Slider::thumbColourId));
    }

    TEST_F (LookAndFeelTest, TextInTheDefaultFontIsDrawnInTheRegularFace)
    {
        // Renders the same word in white, centred on a fresh 120 by 30 image, so two fonts can be
        // compared pixel for pixel.
        const auto draw = [] (const juce::Font& font)
        {
            auto image = blank (120, 30);
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (font);
            g.drawText ("Convert", image.getBounds(), juce::Justification::centred);
            return image;
        };

        // Assumes both images have one size, which holds because both come from draw; returns at
        // the first differing pixel.
        const auto sameImage = [] (const juce::Image& a, const juce::Image& b)
        {
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return false;

            return true;
        };

        // A font given only a height names no typeface, so its face comes from the default look
        // and feel that the fixture installed.
        const auto defaultFont = draw (juce::Font (14.0f));

        EXPECT_TRUE (sameImage (defaultFont, draw (tlk::regularFont.withHeight (14.0f))));
        // The semi-bold comparison keeps the first check from passing when every font draws the
        // same, for example when nothing is drawn at all.
        EXPECT_FALSE (sameImage (defaultFont, draw (tlk::semiBoldFont.withHeight (14.0f))));
    }

    // One hover and press state of drawButtonBackground, and the grey level expected at the
    // top-centre pixel.
    struct ButtonCase
    {
        const char* name;
        bool highlighted, down;
        juce::uint8 top;
    };

    TEST_F (LookAndFeelTest, ButtonBackgroundFadesFromTheDarkenedFaceToTheGrey)
    {
        // 0x22 made darker by 1 / 1.4; lightened first by white at 0.05 when
        // hovered and at 0.2 when pressed.
        const ButtonCase cases[] = {
            { "normal",  false, false, 0x18 },
            { "hovered", true,  false, 0x20 },
            { "pressed", false, true,  0x37 },
        };

        // ConnectedOnTop leaves the top edge without an outline (see the next test), so the pixel
        // at (30, 0) shows the start of the fill gradient rather than a line.
        juce::TextButton button;
        button.setSize (60, 30);
        button.setConnectedEdges (juce::Button::ConnectedOnTop);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto image = blank (60, 30);
            juce::Graphics g (image);
            laf.drawButtonBackground (g, button, grey, c.highlighted, c.down);

            // Worked case for normal: 0x22 is 34, and 34 / 1.4 is about 24.3, which is 0x18; the
            // tolerance of 2 absorbs rounding in the gradient.
            EXPECT_TRUE (near (image.getPixelAt (30, 0), juce::Colour (c.top, c.top, c.top), 2)) << image.getPixelAt (30, 0).toString();

            // Rows 20 to 28 and columns 2 to 57 must be exactly grey, the gradient's end, in every
            // state; the margins and the last row are left out because the outline is drawn there.
            // ASSERT stops at the first wrong pixel instead of reporting hundreds.
            for (int y = 20; y < 29; ++y)
                for (int x = 2; x < 58; ++x)
                    ASSERT_EQ (image.getPixelAt (x, y), grey) << x << ", " << y;
        }
    }

    TEST_F (LookAndFeelTest, ButtonOutlineLeavesConnectedEdgesOpen)
    {
        // Flags for all four sides; drawn with these, the button has no outline at all and serves
        // as the baseline.
        constexpr int allConnected = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                   | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;

        const auto draw = [this] (int connectedFlags)
        {
            juce::TextButton button;
            button.setSize (60, 30);
            button.setConnectedEdges (connectedFlags);

            auto image = blank (60, 30);
            juce::Graphics g (image);
            laf.drawButtonBackground (g, button, grey, false, false);
            return image;
        };

        // An edge is drawn where the button differs from one connected on every side.
        const auto withoutLines = draw (allConnected);
        // Gives left, right, top and bottom, in that order, and marks each edge true when the
        // midpoint of that edge, (0, 25), (59, 25), (30, 0) or (30, 29), differs from the
        // baseline.
        const auto edges = [&] (int connectedFlags)
        {
            const auto image = draw (connectedFlags);
            const auto differs = [&] (int x, int y) { return image.getPixelAt (x, y) != withoutLines.getPixelAt (x, y); };
            return std::array<bool, 4> { differs (0, 25), differs (59, 25), differs (30, 0), differs (30, 29) };
        };

        using Edges = std::array<bool, 4>;
        EXPECT_EQ (edges (0), (Edges { true, true, true, true }));
        // Joining left and right removes only those two lines, and joining top and bottom removes
        // the other two.
        EXPECT_EQ (edges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight), (Edges { false, false, true, true }));
        EXPECT_EQ (edges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom), (Edges { true, true, false, false }));

        const auto outlined = draw (0);
        // With no edge connected, the bottom row at y 29 shows popUp at half its alpha over grey,
        // within 3 per channel.
        EXPECT_TRUE (near (outlined.getPixelAt (30, 29), grey.overlaidWith (popUp.withMultipliedAlpha (0.5f)), 3))
            << "the bottom line lies on the far edge, so half of it shows";
    }

    TEST_F (LookAndFeelTest, TickBoxDrawsItsOutlineAlwaysAndATickOnlyWhenThereIsRoomForIt)
    {
        // Draws a box at (2, 2) of the given size on a 40 by 40 image; the flags after ticked are
        // enabled true, highlighted false and down false.
        const auto draw = [this] (float w, float h, bool ticked)
        {
            juce::ToggleButton toggle;
            auto image = blank (40, 40);
            juce::Graphics g (image);
            laf.drawTickBox (g, toggle, 2.0f, 2.0f, w, h, ticked, true, false, false);
            return image;
        };

        // Fully opaque pixels count as the tick, and pixels with alpha strictly between 0x40 and
        // 0xc0 count as the semi-transparent outline.
        const auto opaque = [] (juce::Colour c) { return c.getAlpha() == 0xff; };
        const auto outline = [] (juce::Colour c) { return c.getAlpha() > 0x40 && c.getAlpha() < 0xc0; };

        const auto big = draw (20.0f, 20.0f, true);
        const auto tick = boundsWhere (big, big.getBounds(), opaque);
        EXPECT_FALSE (tick.isEmpty());
        // The tick must fit inside (6, 7, 12, 10) widened by one pixel on every side; (2, 12) is
        // on the box's left edge, halfway down the 20-pixel height.
        EXPECT_TRUE (juce::Rectangle<int> (6, 7, 12, 10).expanded (1).contains (tick)) << tick.toString();
        EXPECT_TRUE (outline (big.getPixelAt (2, 12)));

        const auto unticked = draw (20.0f, 20.0f, false);
        EXPECT_TRUE (boundsWhere (unticked, unticked.getBounds(), opaque).isEmpty());
        EXPECT_TRUE (outline (unticked.getPixelAt (2, 12)));

        // A 7 by 9 box still gets an outline, checked at (2, 6), but no opaque pixel, so no tick
        // is drawn at this size.
        const auto tiny = draw (7.0f, 9.0f, true);
        EXPECT_TRUE (boundsWhere (tiny, tiny.getBounds(), opaque).isEmpty());
        EXPECT_TRUE (outline (tiny.getPixelAt (2, 6)));
    }

    // Combo box height and the bounding box of non-grey pixels expected in the arrow region.
    struct ComboCase
    {
        int height;
        juce::Rectangle<int> arrowPixels;
    };

    TEST_F (LookAndFeelTest, ComboBoxArrowSizeFollowsTheHeight)
    {
        // Height 24: arrow size 6 from (85, 9.6); height 30: size 7.75 from (80.625, 12).
        const ComboCase cases[] = {
            { 24, { 85, 9, 8, 7 } },
            { 30, { 80, 12, 11, 8 } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.height);
            juce::ComboBox box;
            box.setSize (100, c.height);

            auto image = blank (100, c.height);
            juce::Graphics g (image);
            laf.drawComboBox (g, 100, c.height, false, 0, 0, 0, 0, box);

            // The face at mid-width is flat grey, while the left edge and the top edge show popUp
            // over grey, the outline colour from the table.
            EXPECT_EQ (image.getPixelAt (50, c.height / 2), grey);
            EXPECT_TRUE (near (image.getPixelAt (0, c.height / 2), grey.overlaidWith (popUp), 1));
            EXPECT_TRUE (near (image.getPixelAt (50, 0), grey.overlaidWith (popUp), 1));

            // Searches x 60 to 97 and stays two rows in from top and bottom, so the outline is not
            // counted; for height 24 the arrow starts at y 9.6, so its first touched row is 9, as
            // in { 85, 9, 8, 7 }.
            const auto arrow = boundsWhere (image, { 60, 2, 38, c.height - 4 }, [] (juce::Colour p) { return p != grey; });
            EXPECT_EQ (arrow, c.arrowPixels);
        }
    }

    TEST_F (LookAndFeelTest, DisabledComboBoxKeepsItsFaceAndFadesItsArrow)
    {
        // Paints a 100 by 24 box, enabled or not, checks that its face stays grey, and returns
        // (88, 11), which lies inside the arrow pixels found for height 24 above.
        const auto arrowCentre = [this] (bool enabled)
        {
            juce::ComboBox box;
            box.setSize (100, 24);
            box.setEnabled (enabled);

            auto image = blank (100, 24);
            juce::Graphics g (image);
            laf.drawComboBox (g, 100, 24, false, 0, 0, 0, 0, box);

            EXPECT_EQ (image.getPixelAt (50, 12), grey);
            return image.getPixelAt (88, 11);
        };

        const auto arrowColour = laf.findColour (juce::ComboBox::arrowColourId);

        // Worked: enabled gives the arrow colour at alpha 0.9 over grey, and disabled gives alpha
        // 0.2 over grey.
        EXPECT_TRUE (near (arrowCentre (true), grey.overlaidWith (arrowColour.withAlpha (0.9f)), 1));
        EXPECT_TRUE (near (arrowCentre (false), grey.overlaidWith (arrowColour.withAlpha (0.2f)), 1));
    }

    TEST_F (LookAndFeelTest, TooltipOpensAwayFromThePointerInsideTheArea)
    {
        const juce::Rectangle<int> area (0, 0, 1000, 800);
        // With the pointer at (100, 100), the tip's top left is (124, 106): 24 to the right of the
        // pointer and 6 below it.
        const auto tip = laf.getTooltipBounds ("Remove", { 100, 100 }, area);

        EXPECT_EQ (tip.getPosition(), juce::Point<int> (124, 106));
        EXPECT_GT (tip.getWidth(), 14);
        EXPECT_GT (tip.getHeight(), 6);

        // Near the area's bottom-right corner, the tip keeps its size but moves above and to the
        // left, with its right edge 12 and its bottom edge 6 short of the pointer.
        const auto belowRight = laf.getTooltipBounds ("Remove", { 900, 700 }, area);
        EXPECT_EQ (belowRight.withPosition (0, 0), tip.withPosition (0, 0));
        EXPECT_EQ (belowRight.getRight(), 900 - 12);
        EXPECT_EQ (belowRight.getBottom(), 700 - 6);

        const juce::Rectangle<int> narrow (50, 50, 120, 60);
        // In an area only 120 wide, a long tip that would run past the right side is moved left
        // until it starts at the area's left edge, x 50, and stays inside the area.
        const auto pushedBack = laf.getTooltipBounds ("A somewhat longer tip", { 120, 100 }, narrow);
        EXPECT_TRUE (narrow.contains (pushedBack)) << pushedBack.toString();
        EXPECT_EQ (pushedBack.getX(), 50);
    }

    TEST_F (LookAndFeelTest, LongTooltipsWrapIntoBalancedCentredLines)
    {
        const juce::Rectangle<int> area (0, 0, 2000, 1000);
        const auto oneLine = laf.getTooltipBounds ("Remove", { 10, 10 }, area);
        // Four copies of a 43-character phrase plus a tail, 187 characters in all, which the
        // checks below expect to wrap.
        const auto longText = juce::String::repeatedString ("the file could not be opened by any reader ", 4) + "of this program";
        const auto wrapped = laf.getTooltipBounds (longText, { 10, 10 }, area);

        // The width may not exceed 414. After 6 is taken off each height, the wrapped height must
        // be at least three single-line heights, less one pixel for rounding.
        EXPECT_LE (wrapped.getWidth(), 400 + 14);
        EXPECT_GE (wrapped.getHeight() - 6, 3 * (oneLine.getHeight() - 6) - 1);
    }

    TEST_F (LookAndFeelTest, TooltipIsALightRoundedPanelWithDarkText)
    {
        auto image = blank (120, 30);
        juce::Graphics g (image);
        laf.drawTooltip (g, "Hi", 120, 30);

        // (10, 15) lies inside the panel, clear of the text and corners; the corner pixel (0, 0)
        // must be mostly transparent, which shows the panel's rounding.
        EXPECT_TRUE (near (image.getPixelAt (10, 15), popUp, 3)) << image.getPixelAt (10, 15).toString();
        EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0xa0);

        // Dark, mostly opaque pixels count as text, and their bounds must centre within 2 pixels
        // of (60, 15).
        const auto text = boundsWhere (image, image.getBounds(), [] (juce::Colour c) { return c.getBrightness() < 0.3f && c.getAlpha() > 0xc0; });
        ASSERT_FALSE (text.isEmpty());
        EXPECT_NEAR (text.getCentreX(), 60, 2);
        EXPECT_NEAR (text.getCentreY(), 15, 2);
    }

    TEST_F (LookAndFeelTest, BubbleIsALightPanelWithAnArrowToTheTip)
    {
        // Has no content, so everything drawBubble paints is the panel and its arrow.
        struct EmptyBubble : juce::BubbleComponent
        {
            void getContentSize (int& w, int& h) override   { w = h = 0; }
            void paintContent (juce::Graphics&, int, int) override {}
        } bubble;

        auto image = blank (120, 90);
        juce::Graphics g (image);
        // The tip at (60, 80) lies below the body, which spans y 10 to 50, so the arrow runs down
        // from the body.
        laf.drawBubble (g, bubble, { 60.0f, 80.0f }, { 10.0f, 10.0f, 100.0f, 40.0f });

        // (60, 30) is in the body, (60, 60) is on the arrow, and (20, 70) is beside the arrow and
        // untouched; (10, 30) is on the body's left edge, which is darker than the fill.
        EXPECT_TRUE (near (image.getPixelAt (60, 30), popUp, 3));
        EXPECT_TRUE (near (image.getPixelAt (60, 60), popUp, 3));
        EXPECT_EQ (image.getPixelAt (20, 70).getAlpha(), 0);
        EXPECT_LT (image.getPixelAt (10, 30).getBrightness(), popUp.getBrightness());
    }

    TEST_F (LookAndFeelTest, SliderPopUpUsesTheSemiBoldFaceAtTwelvePointsOnTheLeft)
    {
        juce::Slider slider;
        // Compares typeface pointers, so the font must share the semi-bold typeface object rather
        // than merely look like it.
        const auto font = laf.getSliderPopupFont (slider);

        EXPECT_EQ (font.getTypefacePtr(), tlk::semiBoldFont.getTypefacePtr());
        EXPECT_NEAR (font.getHeightInPoints(), 12.0f, 0.01f);
        EXPECT_EQ (laf.getSliderPopupPlacement (slider), juce::BubbleComponent::left);
    }
}
