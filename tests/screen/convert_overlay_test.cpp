/*
 * Tests the overlay shown while a conversion runs: where it places its ring and cancel button,
 * what it paints, how its "Converting n / m" count follows the shared Converter, and how
 * cancelling or a finished run hides it. The fixture resets the shared Converter and FilesModel
 * before and after each test, since those shared instances can carry state from one test into the
 * next. expectText compares the text strip pixel for pixel with a copy that has the expected text
 * drawn in.
 */
#include "catalogue/files_model.h"
#include "conversion/converter.h"
#include "screen/convert_overlay.h"
#include "screen/on_screen.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

namespace
{
    // ARGB values that the paint probes compare with exactly, without tolerance.
    const juce::Colour veil  { 0xe6000000 };
    const juce::Colour panel { 0xff222222 };

    // The ring is the overlay's first child and the cancel button its second; these helpers depend
    // on that order.
    juce::Component& ring (ConvertOverlay& overlay)          { return *overlay.getChildComponent (0); }
    juce::Component& cancelButton (ConvertOverlay& overlay)  { return *overlay.getChildComponent (1); }

    class ConvertOverlayTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Any run left over is cancelled and waited for before the list is cleared.
            testing_support::cancelAndWait (*converter);
            filesModel->clear();
            overlay.setSize (414, 600);
        }

        void TearDown() override
        {
            testing_support::cancelAndWait (*converter);
            filesModel->clear();
        }

        /** The overlay's text area at 414 x 600, above the ring, redrawn with
            the expected text; the rest of the image is left as it was. */
        void expectText (const juce::Image& image, const juce::String& expected)
        {
            // Only this strip is refilled with the panel colour and redrawn, clipped, with the
            // expected text starting at y 260; the rest of the copy is untouched, so only the
            // strip is compared.
            const juce::Rectangle<int> textArea { 60, 252, 294, 30 };

            auto reference = image.createCopy();
            {
                juce::Graphics g (reference);
                g.reduceClipRegion (textArea);
                g.setColour (panel);
                g.fillRect (textArea);
                g.setColour (juce::Colours::white);
                // Drawn with the Graphics' default font and this justification, so the overlay
                // must draw its count the same way for the pixels to match.
                g.drawText (expected, juce::Rectangle<int> (60, 260, 294, 80), juce::Justification::centredTop, true);
            }

            int differences = 0;

            for (auto y = textArea.getY(); y < textArea.getBottom(); ++y)
                for (auto x = textArea.getX(); x < textArea.getRight(); ++x)
                    differences += image.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;

            EXPECT_EQ (differences, 0) << "the text is not \"" << expected << "\"";
            // Guards against both images being bare panel: more than 20 near-white pixels must
            // show in the strip.
            EXPECT_GT (testing_support::countNear (image, textArea, juce::Colours::white, 8), 20) << "no text drawn";
        }

        void listSignals (std::initializer_list<double> lengthsInSeconds)
        {
            juce::WavAudioFormat wav;
            juce::StringArray paths;

            int i = 0;

            for (const auto seconds : lengthsInSeconds)
            {
                testing_support::TestSignal signal;
                signal.frames = (juce::int64) (seconds * signal.sampleRate);
                signal.seed = (juce::uint32) i + 1;
                paths.add (testing_support::writeSignal (sources["source " + juce::String (i) + ".wav"], wav, signal)
                               .getFullPathName());
                ++i;
            }

            filesModel->addFiles (paths);
            // An ASSERT in a void helper only leaves the helper; the calling test goes on.
            ASSERT_EQ (filesModel->getNumFiles(), (int) lengthsInSeconds.size());
        }

        testing_support::TemporaryFolder sources, destination;
        juce::SharedResourcePointer<FilesModel> filesModel;
        juce::SharedResourcePointer<Converter> converter;
        ConvertOverlay overlay;
    };
}

TEST_F (ConvertOverlayTest, LaysOutTheRingAndTheCancelButtonAroundTheMiddle)
{
    struct Case { int width, height; juce::Rectangle<int> ring, cancel; };

    // The ring is 50 in from each side, and its top is half the height less 30 (600 gives 270, 400
    // gives 170). Its height is 85, or 86 at an odd height. The 100 by 35 button sits right below
    // it, centred (414 / 2 − 50 = 157). At width 80 the ring's width clamps to 0, while the button
    // stays centred at x −10.
    const Case cases[] = {
        { 414, 600, { 50, 270, 314, 85 }, { 157, 355, 100, 35 } },
        { 414, 601, { 50, 270, 314, 86 }, { 157, 356, 100, 35 } },
        { 414, 400, { 50, 170, 314, 85 }, { 157, 255, 100, 35 } },
        { 80,  600, { 50, 270, 0, 85 },   { -10, 355, 100, 35 } },
    };

    for (const auto& c : cases)
    {
        overlay.setSize (c.width, c.height);
        EXPECT_EQ (ring (overlay).getBounds(), c.ring) << c.width << " x " << c.height;
        EXPECT_EQ (cancelButton (overlay).getBounds(), c.cancel) << c.width << " x " << c.height;
    }
}

TEST_F (ConvertOverlayTest, StartsHiddenWithItsRingAndButtonShown)
{
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (ring (overlay).isVisible());
    EXPECT_TRUE (cancelButton (overlay).isVisible());
}

TEST_F (ConvertOverlayTest, PaintsTheVeilThePanelAndTheCount)
{
    // Each probe sits just inside or just outside one edge of the veil or panel.
    const auto image = testing_support::render (overlay);

    struct Probe { int x, y; juce::Colour expected; };

    // The panel is (50, 250, 314, 155) at this size.
    const Probe probes[] = {
        { 10, 10, veil }, { 207, 100, veil }, { 400, 590, veil },
        { 48, 300, veil }, { 52, 300, panel }, { 361, 300, panel }, { 366, 300, veil },
        { 100, 248, veil }, { 100, 252, panel }, { 100, 403, panel }, { 100, 407, veil },
        { 70, 380, panel },
    };

    for (const auto& p : probes)
        EXPECT_EQ (image.getPixelAt (p.x, p.y), p.expected) << p.x << ", " << p.y;

    // With nothing listed and no run, the count reads 0 / 0.
    expectText (image, "Converting 0 / 0");
}

TEST_F (ConvertOverlayTest, CountFollowsTheRunAndCancelKeepsTheList)
{
    // The first file ends long before the others, which run side by side
    // for far longer than the checks below take.
    listSignals ({ 0.5, 120.0, 120.0 });

    testing_support::OnScreen screen (overlay);
    converter->start (filesModel->getRunSources(), destination.get(), 8);
    overlay.startTimer (ConvertOverlay::pollIntervalMs);

    // getCurrentFile counts from zero and the caption from one, so index 1 shows as 2 / 3.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([this] { return converter->getCurrentFile() == 1; }));
    const auto image = testing_support::render (overlay);
    // Rechecked after rendering, so a move to the third file during the render cannot make the
    // text check fail for the wrong reason.
    ASSERT_EQ (converter->getCurrentFile(), 1) << "the run moved on while the overlay was drawn";
    expectText (image, "Converting 2 / 3");
    EXPECT_TRUE (overlay.isVisible());

    const auto centreOfCancel = cancelButton (overlay).getBounds().getCentre();
    // Press and release go through the on-screen component, as a click would.
    screen.press (centreOfCancel);
    screen.release (centreOfCancel);

    // The overlay stays until the workers have removed what they were writing.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([this] { return ! overlay.isVisible(); }));
    EXPECT_FALSE (converter->isConverting());
    EXPECT_FALSE (overlay.isTimerRunning());
    EXPECT_EQ (filesModel->getNumFiles(), 3);
    // Only the finished short file's output remains; the outputs of the two cancelled files are
    // gone.
    EXPECT_EQ (destination.listNames(), juce::StringArray ("source 0.ogg")) << "no partial output is left";
}

TEST_F (ConvertOverlayTest, TickBringsBackTheRingAndHidesOnceTheConverterStopped)
{
    // SetUp left the converter idle, so a single tick finds the run over.
    int runsOver = 0;
    overlay.onRunOver = [&runsOver] { ++runsOver; };
    overlay.setVisible (true);
    overlay.startTimer (ConvertOverlay::pollIntervalMs);
    ring (overlay).setVisible (false);

    // Called directly rather than waiting for the timer to fire.
    overlay.timerCallback();

    EXPECT_EQ (runsOver, 1) << "the tick that finds the run over says so";
    EXPECT_TRUE (ring (overlay).isVisible());
    // The ring is a PercentDone; bringing it back also restarts its own timer.
    EXPECT_TRUE (dynamic_cast<PercentDone&> (ring (overlay)).isTimerRunning());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());
}
