/*
 * Checks the progress ring's drawing by sampling single pixels of a rendered image, and checks
 * that PercentDone polls a fraction source on its timer. drawRing renders drawProgressRing into a
 * cleared image, optionally scaled up, and onCircle turns a clockwise angle from the top into the
 * pixel to sample. The PercentDone test first calls timerCallback directly and then lets the
 * message loop drive the timer, so its expectations depend on the order in which the fraction
 * changes.
 */
#include "screen/on_screen.h"
#include "screen/percent_done.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // The colours expected at sampled pixels; none, with zero alpha, is what the cleared image
    // keeps wherever nothing is drawn.
    const juce::Colour black { 0xff000000 };
    const juce::Colour track { 0xff444444 };
    const juce::Colour blue  { 0xff1f95e8 };
    const juce::Colour none  { 0x00000000 };

    // Draws at the logical size width by height into an image scale times larger, the transform
    // mapping each logical unit to scale pixels so that thin bands cover whole pixels.
    juce::Image drawRing (int width, int height, float progress, int scale = 1)
    {
        juce::Image image (juce::Image::ARGB, width * scale, height * scale, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        drawProgressRing (g, (float) width, (float) height, progress);
        return image;
    }

    /** The point at a clockwise angle from the top, in turns, on a circle. */
    juce::Point<int> onCircle (juce::Point<float> centre, float radius, float turns)
    {
        // Sin for x and minus cos for y put turn 0 at the top and make angles grow clockwise,
        // since y grows downward; 0.25 turns at radius 21.25 from (157, 42.5) gives (178.25,
        // 42.5), which toInt makes (178, 42).
        const auto angle = turns * juce::MathConstants<float>::twoPi;
        return juce::Point<float> (centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle)).toInt();
    }
}

TEST (ProgressRing, ArcRunsClockwiseFromTheTopOverTheTrack)
{
    // The overlay's ring: 314 x 85, so the track has radius 21.25 and is 10.6 wide.
    const juce::Point<float> centre { 157.0f, 42.5f };
    constexpr float trackRadius = 21.25f;
    const auto notANumber = std::numeric_limits<float>::quiet_NaN();

    struct Case { float progress; float turns; juce::Colour expected; };

    // The arc covers the turns from 0 up to progress: 0.25 paints 0.02 and 0.125 blue but leaves
    // 0.375 and 0.875 on the track. Zero, negative and NaN progress show the track alone, and 1.0
    // paints all the way round.
    const Case cases[] = {
        { 0.0f,       0.0f,   track }, { 0.0f, 0.5f, track },
        { notANumber, 0.0f,   track }, { notANumber, 0.75f, track },
        { -0.5f,      0.0f,   track },
        { 0.25f,      0.02f,  blue },  { 0.25f, 0.125f, blue }, { 0.25f, 0.375f, track }, { 0.25f, 0.875f, track },
        { 0.5f,       0.45f,  blue },  { 0.5f, 0.55f, track },
        { 1.0f,       0.0f,   blue },  { 1.0f, 0.5f, blue }, { 1.0f, 0.95f, blue },
    };

    for (const auto& c : cases)
    {
        const auto image = drawRing (314, 85, c.progress);
        const auto point = onCircle (centre, trackRadius, c.turns);

        EXPECT_EQ (image.getPixelAt (point.x, point.y), c.expected)
            << "progress " << c.progress << " at " << c.turns << " turns";
        // Checked for every case: the centre and a point 32.5 pixels above it, beyond the track's
        // outer edge, stay empty whatever the progress.
        EXPECT_EQ (image.getPixelAt (157, 42), none) << "the middle stays empty";
        EXPECT_EQ (image.getPixelAt (157, 10), none) << "nothing outside the ring";
    }
}

TEST (ProgressRing, SmallRingShowsBlackOutlinesEitherSideOfTheTrack)
{
    // The reading ring's size, drawn four times larger so the bands are whole pixels.
    constexpr int scale = 4;
    // Progress 0 draws the track alone, so the bands read from outside in: an outline at 8.4, the
    // track at 6.0, an outline at 3.6, then nothing near the centre or beyond at 11.
    const auto image = drawRing (24, 24, 0.0f, scale);
    const juce::Point<float> centre { 12.0f * scale, 12.0f * scale };

    struct Band { float radius; juce::Colour expected; };

    for (const auto& band : { Band { 8.4f, black }, Band { 6.0f, track }, Band { 3.6f, black },
                              Band { 1.0f, none }, Band { 11.0f, none } })
        for (auto turns : { 0.0f, 0.3f, 0.6f })
        {
            const auto point = onCircle (centre, band.radius * scale, turns);
            // Compared within a tolerance of 4 through near rather than exactly, since the edges
            // of the bands are antialiased.
            EXPECT_TRUE (testing_support::near (image.getPixelAt (point.x, point.y), band.expected, 4))
                << "radius " << band.radius << ", " << turns << " turns: "
                << image.getPixelAt (point.x, point.y).toDisplayString (true);
        }
}

TEST (PercentDone, PollsItsFractionAndHidesWhenItReachesOne)
{
    PercentDone ring;
    ring.setSize (24, 24);
    EXPECT_EQ (ring.progress, 0.0f);

    // With no getProgress set, the callback leaves progress at its initial 0.
    ring.timerCallback();
    EXPECT_EQ (ring.progress, 0.0f) << "without a source the last value stays";

    // Zero divided by zero yields NaN, a fraction that is not yet defined.
    float fraction = 0.0f / 0.0f;
    ring.getProgress = [&fraction] { return fraction; };
    ring.setVisible (true);
    ring.startTimer (PercentDone::pollIntervalMs);

    ring.timerCallback();
    EXPECT_TRUE (std::isnan (ring.progress));
    EXPECT_TRUE (ring.isVisible() && ring.isTimerRunning()) << "an undefined fraction keeps it polling";

    fraction = 0.4f;
    // From here the running timer, not a direct call, picks up the change, so the message loop
    // must run until progress follows it.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&ring] { return ring.progress == 0.4f; }));
    EXPECT_TRUE (ring.isVisible() && ring.isTimerRunning());
    // The poll interval is expected to be 40 ms.
    EXPECT_EQ (ring.getTimerInterval(), 40);

    fraction = 1.0f;
    // At 1.0 the ring hides itself and stops its timer, while keeping 1.0 as its last progress.
    ASSERT_TRUE (testing_support::runMessageLoopUntil ([&ring] { return ! ring.isVisible(); }));
    EXPECT_EQ (ring.progress, 1.0f);
    EXPECT_FALSE (ring.isTimerRunning());
}
