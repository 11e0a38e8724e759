/*
 * Tests the OutputFormat selector: its starting state, the menu it builds, how a menu result
 * changes formatIndex, the delayed reset of menuShowing after a menu closes, what it paints, its
 * hover colour and which clicks open the menu. Painting is checked by rendering into an image and
 * scanning for columns that hold a bright pixel. Mouse input goes through OnScreen. Open menus are
 * handled by MenuDriver, a timer that acts on whatever modal component appears while a click's
 * menu is up.
 */
#include "conversion/output_choices.h"
#include "conversion/output_format.h"
#include "screen/on_screen.h"

#include <gtest/gtest.h>

using testing_support::OnScreen;

namespace
{
    const juce::Colour background  { 0xff222222 };
    const juce::Colour white       { 0xffffffff };
    // The top byte of a juce::Colour value is alpha, so this colour is slightly translucent; it is
    // compared with near() rather than exactly.
    const juce::Colour hoverArrow  { 0xf0aaaaaa };

    struct MenuItem
    {
        int id;
        juce::String name;
        bool ticked;
    };

    // Walks the menu's items in order, recording id, text and tick mark. Each item must be
    // enabled, so a row on offer can also be chosen.
    std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuItem> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            EXPECT_TRUE (item.isEnabled) << item.text;
            items.push_back ({ item.itemID, item.text, item.isTicked });
        }

        return items;
    }

    bool isLit (juce::Colour c)
    {
        // The 0x222222 background is well under 0.5 brightness and white is at 1.0, so only drawn
        // label, name or arrow pixels count.
        return c.getBrightness() > 0.5f;
    }

    /** The columns of the image that hold a bright pixel. */
    std::vector<int> litColumns (const juce::Image& image)
    {
        std::vector<int> columns;

        // Scans column by column and stops at a column's first lit pixel, so each column appears
        // once and in rising x order; front() is the leftmost lit column and back() the rightmost.
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (isLit (image.getPixelAt (x, y)))
                {
                    columns.push_back (x);
                    break;
                }

        return columns;
    }

    /** The middle of the arrow that the last paint put at clickableWidth - 12. */
    juce::Point<int> arrowMiddle (const OutputFormat& selector)
    {
        // Five pixels into the 10-wide arrow that starts at clickableWidth - 12, at y 14, which
        // lies between the rows 11 and 19 that the arrow spans.
        return { selector.clickableWidth - 12 + 5, 14 };
    }

    /** Watches for a modal menu; once one is open, notes what the selector's
        flag says and presses keys in the menu, or dismisses it when given none. */
    struct MenuDriver : private juce::Timer
    {
        MenuDriver (OutputFormat& s, juce::Array<int> k) : selector (s), keys (std::move (k))
        {
            // Polls every 20 ms from the message loop, which must keep running while the menu is
            // open for the poll to see it.
            startTimer (20);
        }

        ~MenuDriver() override
        {
            stopTimer();
        }

        void timerCallback() override
        {
            auto* menu = juce::Component::getCurrentlyModalComponent();

            if (menu == nullptr)
                return;

            // Stopped at once so the menu is acted on a single time, even if it stays modal over
            // later ticks.
            stopTimer();
            sawMenu = true;
            // Taken while the menu is up, to show that the flag is set during the menu and not
            // only after it.
            flagWhileOpen = selector.menuShowing;

            for (auto key : keys)
                menu->keyPressed (juce::KeyPress (key));

            // With no keys to press the menu is dismissed, so the click that opened it can return.
            if (keys.isEmpty())
                juce::PopupMenu::dismissAllActiveMenus();
        }

        OutputFormat& selector;
        juce::Array<int> keys;
        bool sawMenu = false;
        bool flagWhileOpen = false;
    };
}

TEST (OutputFormat, StartsAtTheFirstRowAndTakesClicksLeftOf1000)
{
    OutputFormat selector;

    EXPECT_FALSE (selector.mp3Available);
    EXPECT_EQ (selector.formatIndex, 0);
    EXPECT_FALSE (selector.menuShowing);
    EXPECT_EQ (selector.clickableWidth, 1000);
    // A y of -20 is still accepted: only x decides a hit.
    EXPECT_TRUE (selector.hitTest (999, -20));
    EXPECT_FALSE (selector.hitTest (1000, 10));
}

TEST (OutputFormat, MenuOffersTheRowsWithIdsFrom100AndTicksTheChoice)
{
    OutputFormat selector;
    selector.formatIndex = 11;

    for (auto mp3 : { false, true })
    {
        selector.mp3Available = mp3;
        const auto items = itemsOf (selector.createMenu());

        std::vector<int> expectedIndices;

        // Without an MP3 encoder, rows 4 to 6 are left out of the menu and the others keep their
        // ids.
        for (int i = 0; i < 13; ++i)
            if (mp3 || i < 4 || i > 6)
                expectedIndices.push_back (i);

        ASSERT_EQ (items.size(), expectedIndices.size()) << "mp3 " << mp3;

        for (size_t n = 0; n < items.size(); ++n)
        {
            const auto index = expectedIndices[n];
            EXPECT_EQ (items[n].id, 100 + index);
            EXPECT_EQ (items[n].name, juce::String (OutputChoices::find (index)->name));
            // Only the row at formatIndex, here 11, carries a tick.
            EXPECT_EQ (items[n].ticked, index == 11) << items[n].name;
        }
    }
}

TEST (OutputFormat, MenuResultChangesTheChoiceOnlyWhenItNamesARowOnOffer)
{
    struct Case { bool mp3; int before; int result; int after; };

    // Ids 104 and 106 are MP3 rows, refused when no encoder is available, while 107 is an OGG row
    // and is taken. Results outside 100 to 112, including 0 and -1, leave the choice as it was.
    const Case cases[] = {
        { true, 0, 105, 5 }, { true, 0, 112, 12 }, { true, 7, 100, 0 },
        { true, 3, 103, 3 },                                  // the ticked row again
        { true, 3, 0, 3 },                                    // dismissed
        { true, 3, 99, 3 }, { true, 3, 113, 3 }, { true, 3, -1, 3 },
        { false, 0, 104, 0 }, { false, 0, 106, 0 }, { false, 0, 107, 7 },
    };

    for (const auto& c : cases)
    {
        OutputFormat selector;
        selector.mp3Available = c.mp3;
        selector.formatIndex = c.before;
        selector.menuClosed (c.result);
        EXPECT_EQ (selector.formatIndex, c.after) << "mp3 " << c.mp3 << ", result " << c.result;
    }
}

TEST (OutputFormat, ReArmsAfterTheMenuClosesUnlessDestroyedMeanwhile)
{
    OutputFormat selector;
    selector.menuShowing = true;
    selector.menuClosed (0);

    // menuClosed does not clear the flag at once. It is still set after 60 ms of message loop and
    // must clear within 2 seconds.
    EXPECT_TRUE (selector.menuShowing);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    EXPECT_TRUE (selector.menuShowing) << "still ignoring clicks right after the menu";
    EXPECT_TRUE (testing_support::runMessageLoopUntil ([&selector] { return ! selector.menuShowing; }, 2000));

    // The delayed reset of a selector destroyed before it is due must find it gone.
    auto doomed = std::make_unique<OutputFormat>();
    doomed->menuShowing = true;
    doomed->menuClosed (0);
    doomed.reset();
    // Runs the loop long enough for any pending reset to fire after the selector is freed; this
    // passes only if that reset does not touch the freed object.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
}

TEST (OutputFormat, PaintsLabelNameAndArrowAndClicksStopPastTheArrow)
{
    OutputFormat selector;
    selector.setSize (294, 30);

    int previousClickableWidth = 0;

    for (auto index : { 0, 12 })
    {
        SCOPED_TRACE (OutputChoices::find (index)->name);
        selector.formatIndex = index;
        const auto image = testing_support::render (selector, background);
        const auto arrowLeft = selector.clickableWidth - 12;
        const auto columns = litColumns (image);

        ASSERT_FALSE (columns.empty());
        // The label starts at x 5, and up to 8 allows for the glyph's own margin.
        EXPECT_LE (columns.front(), 8) << "the label starts at x 5";
        // The rightmost lit column is the arrow's right edge, about arrowLeft + 10.
        EXPECT_NEAR (columns.back(), arrowLeft + 10, 1) << "the arrow is 10 wide";

        const auto middle = arrowMiddle (selector);
        EXPECT_EQ (image.getPixelAt (middle.x, middle.y), white);
        // y 22 and y 8 lie outside the arrow's rows 11 to 19, so they must show background.
        EXPECT_EQ (image.getPixelAt (middle.x, 22), background) << "the arrow ends at y 19";
        EXPECT_EQ (image.getPixelAt (middle.x, 8), background) << "the arrow starts at y 11";

        // The name begins at x 100 and ends 4 pixels (and the glyph's own
        // margin) before the arrow.
        const auto nameEnd = *std::find_if (columns.rbegin(), columns.rend(), [arrowLeft] (int x) { return x < arrowLeft - 1; });
        EXPECT_GE (nameEnd, arrowLeft - 8);
        EXPECT_TRUE (std::any_of (columns.begin(), columns.end(), [] (int x) { return x >= 100 && x <= 103; }));

        EXPECT_TRUE (selector.hitTest (selector.clickableWidth - 1, 0));
        EXPECT_FALSE (selector.hitTest (selector.clickableWidth, 0));
        // Row 12's name, "FLAC (high compression)", is wider than row 0's "16 bit WAV", so the
        // clickable width must grow with the name.
        EXPECT_GT (selector.clickableWidth, previousClickableWidth);
        previousClickableWidth = selector.clickableWidth;
    }
}

TEST (OutputFormat, NarrowSelectorDrawsOnlyTheShortenedLabel)
{
    OutputFormat selector;

    for (auto width : { 60, 8, 0 })
    {
        selector.setSize (width, 30);
        const auto columns = litColumns (testing_support::render (selector, background));

        if (! columns.empty())
        {
            // Nothing may be drawn at or beyond width - 5; for width 60, the last lit column must
            // be below 55. When nothing is lit at all, the check is skipped.
            EXPECT_LT (columns.back(), juce::jmax (0, width - 5)) << "width " << width;
        }

        // The clickable width is at least the width plus the 4-pixel gap and 12 for the arrow, for
        // example 76 for width 60, even when nothing fits.
        EXPECT_GE (selector.clickableWidth, width + 4 + 12);
    }
}

TEST (OutputFormat, ArrowTakesTheHoverColourOnlyWhenEnabled)
{
    juce::Component parent;
    OutputFormat selector;
    parent.setSize (294, 30);
    selector.setSize (294, 30);
    parent.addAndMakeVisible (selector);

    OnScreen screen (parent);
    testing_support::render (selector);
    const auto middle = arrowMiddle (selector);

    EXPECT_EQ (testing_support::render (selector).getPixelAt (middle.x, middle.y), white) << "mouse away";

    // (50, 15) lies on the label inside the 294 by 30 selector.
    screen.moveTo ({ 50, 15 });
    ASSERT_TRUE (selector.isMouseOver());
    EXPECT_TRUE (testing_support::near (testing_support::render (selector).getPixelAt (middle.x, middle.y), hoverArrow));

    selector.setEnabled (false);
    // Disabling the selector, or its parent below, brings back the plain white arrow even with the
    // mouse still over it.
    EXPECT_EQ (testing_support::render (selector).getPixelAt (middle.x, middle.y), white) << "selector disabled";

    selector.setEnabled (true);
    parent.setEnabled (false);
    EXPECT_EQ (testing_support::render (selector).getPixelAt (middle.x, middle.y), white) << "parent disabled";
}

TEST (OutputFormat, OnlyAnEnabledIdleSelectorOpensItsMenuOnALeftRelease)
{
    OutputFormat selector;
    selector.mp3Available = true;
    selector.setSize (294, 30);
    OnScreen screen (selector);
    const juce::Point<int> onLabel { 40, 15 };

    const auto click = [&] (juce::ModifierKeys::Flags button)
    {
        screen.press (onLabel, button);
        screen.release (onLabel);
    };

    // Neither a right nor a middle press and release opens the menu.
    click (juce::ModifierKeys::rightButtonModifier);
    click (juce::ModifierKeys::middleButtonModifier);
    EXPECT_FALSE (selector.menuShowing) << "right or middle button";

    selector.setEnabled (false);
    click (juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (selector.menuShowing) << "disabled";
    selector.setEnabled (true);

    {
        // A driver with no keys dismisses the menu as soon as it sees it.
        MenuDriver dismiss (selector, {});
        click (juce::ModifierKeys::leftButtonModifier);
        EXPECT_TRUE (dismiss.sawMenu);
        EXPECT_TRUE (dismiss.flagWhileOpen);
        EXPECT_EQ (selector.formatIndex, 0) << "a dismissed menu keeps the choice";
    }

    // The flag has to reset before the next click, or that click would be ignored.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&selector] { return ! selector.menuShowing; }, 2000));

    {
        MenuDriver ignored (selector, {});
        // Forcing the flag on makes the click below look as if the last menu were still showing.
        selector.menuShowing = true;
        click (juce::ModifierKeys::leftButtonModifier);
        EXPECT_FALSE (ignored.sawMenu) << "a click while the menu is still counted as showing";
        selector.menuShowing = false;
    }

    {
        // Three down presses then return pick the third row offered, index 2, as the check below
        // expects.
        MenuDriver choose (selector, { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::downKey,
                                       juce::KeyPress::returnKey });
        click (juce::ModifierKeys::leftButtonModifier);
        EXPECT_TRUE (choose.sawMenu);
        EXPECT_EQ (selector.formatIndex, 2);
    }
}
