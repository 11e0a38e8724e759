/*
 * Checks how GoButton and CancelButton paint and respond to clicks under real mouse input. Each
 * button is put on screen through OnScreen, which moves the actual pointer and sends events
 * through the window's peer. expectFacesFollowTheMouse renders the button away from the mouse,
 * under it, pressed and away again, comparing fill and text colours each time.
 * expectOnlyLeftReleasesClick counts onClick calls across left, right and middle presses.
 * GoButton's face depends on whether the shared FilesModel holds files, so its fixture lists one
 * when needed and clears the model afterwards.
 */
#include "screen/convert_overlay.h"
#include "screen/go_button.h"
#include "screen/on_screen.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

using testing_support::OnScreen;

namespace
{
    struct Face
    {
        juce::Colour fill;
        juce::Colour text;
    };

    /** The face as painted: the fill away from the text, and the text colour
        laid over the fill where a glyph covers a pixel completely. */
    void expectFace (juce::Component& button, Face expected)
    {
        // Rendered over transparent, so the sampled colours are the button's own pixels.
        const auto image = testing_support::render (button);
        const auto w = button.getWidth();
        const auto h = button.getHeight();

        // Two points near the edges, away from the centred text, must show exactly the fill.
        EXPECT_EQ (image.getPixelAt (4, h / 2), expected.fill);
        EXPECT_EQ (image.getPixelAt (w - 4, 4), expected.fill);
        // In the middle half of the width, more than 5 pixels must lie within 12 of the text
        // colour laid over the fill, which also covers a translucent text colour.
        EXPECT_GT (testing_support::countNear (image, { w / 4, 0, w / 2, h }, expected.fill.overlaidWith (expected.text), 12), 5);
    }

    struct MouseStates
    {
        Face away, over, down;
    };

    void expectFacesFollowTheMouse (juce::Component& button, const MouseStates& states)
    {
        OnScreen screen (button);
        const auto centre = button.getLocalBounds().getCentre();

        {
            SCOPED_TRACE ("mouse away");
            expectFace (button, states.away);
        }

        screen.moveTo (centre);
        // Makes sure the pointer really is over the button before judging the face.
        ASSERT_TRUE (button.isMouseOver());
        {
            SCOPED_TRACE ("mouse over");
            expectFace (button, states.over);
        }

        screen.press (centre);
        ASSERT_TRUE (button.isMouseButtonDown());
        {
            SCOPED_TRACE ("mouse down");
            expectFace (button, states.down);
        }

        screen.release (centre);
        // After the release the pointer moves off, and the face must return to the away colours.
        screen.moveAway();
        {
            SCOPED_TRACE ("mouse away again");
            expectFace (button, states.away);
        }
    }

    /** Clicks: left inside, left released outside, right, middle. Only the
        left-button releases count, wherever they happen. */
    template <typename Button>
    void expectOnlyLeftReleasesClick (Button& button)
    {
        int clicks = 0;
        button.onClick = [&clicks] { ++clicks; };

        OnScreen screen (button);
        const auto centre = button.getLocalBounds().getCentre();
        // A point 40 pixels beyond the bottom-right corner, outside the button.
        const juce::Point<int> outside { button.getWidth() + 40, button.getHeight() + 40 };

        screen.press (centre);
        EXPECT_EQ (clicks, 0) << "a press alone is no click";
        screen.release (centre);
        EXPECT_EQ (clicks, 1);

        screen.press (centre);
        screen.release (outside);
        // A left press on the button counts even when the release happens outside it.
        EXPECT_EQ (clicks, 2) << "released outside";

        screen.press (centre, juce::ModifierKeys::rightButtonModifier);
        screen.release (centre);
        screen.press (centre, juce::ModifierKeys::middleButtonModifier);
        screen.release (centre);
        EXPECT_EQ (clicks, 2) << "right or middle button";
    }

    const juce::Colour white { 0xffffffff };

    class GoButtonTest : public ::testing::Test
    {
    protected:
        // The size the main screen gives the Go button.
        void SetUp() override     { button.setSize (86, 26); }
        // Clears the shared model so the listed file does not reach other holders of it.
        void TearDown() override  { filesModel->clear(); }

        void listOneFile()
        {
            filesModel->addFiles ({ folder["song.wav"].getFullPathName() });
            ASSERT_TRUE (filesModel->hasFiles());
        }

        testing_support::TemporaryFolder folder;
        juce::SharedResourcePointer<FilesModel> filesModel;
        GoButton button;
    };
}

TEST_F (GoButtonTest, GreenFaceFollowsTheMouseWhileFilesAreListed)
{
    listOneFile();
    expectFacesFollowTheMouse (button, { { juce::Colour (0xff089019), white },
                                         { juce::Colour (0xff0cca23), white },
                                         { juce::Colour (0xff51d961), white } });
}

TEST_F (GoButtonTest, EmptyListDrawsTheBackgroundWithDimTextWhateverTheMouse)
{
    // With no files the face keeps the background grey and translucent black text, whatever the
    // mouse does.
    const Face empty { juce::Colour (0xff222222), juce::Colour (0xcc000000) };
    expectFacesFollowTheMouse (button, { empty, empty, empty });
}

TEST_F (GoButtonTest, LeftReleaseClicksWithOrWithoutFiles)
{
    expectOnlyLeftReleasesClick (button);

    listOneFile();
    expectOnlyLeftReleasesClick (button);
}

TEST (CancelButton, RedFaceFollowsTheMouse)
{
    CancelButton button;
    button.setSize (100, 35);

    expectFacesFollowTheMouse (button, { { juce::Colour (0xff9e1111), white },
                                         { juce::Colour (0xffde1919), white },
                                         { juce::Colour (0xffe75a5a), white } });
}

TEST (CancelButton, LeftReleaseClicks)
{
    CancelButton button;
    button.setSize (100, 35);
    expectOnlyLeftReleasesClick (button);
}
