/*
 * Checks that each embedded face of tlk loads a typeface from the Open Sans family with the weight
 * given in its case, at height 14 with no horizontal scaling. It also checks that sized copies
 * made with withPointHeight keep the shared font at its default height and reuse its typeface.
 */
#include "kit/fonts.h"

#include <gtest/gtest.h>

namespace
{
    // Pairs a shared font with the style word expected in its name. SCOPED_TRACE also uses that
    // word to label a failing face.
    struct FaceCase
    {
        const tlk::EmbeddedFont* font;
        const char* style;
    };

    TEST (EmbeddedFonts, EachFaceIsItsOwnWeightOfOneFamilyAtTheDefaultHeight)
    {
        const FaceCase cases[] = {
            { &tlk::regularFont,   "Regular" },
            { &tlk::semiBoldFont,  "Semibold" },
            { &tlk::boldFont,      "Bold" },
            { &tlk::extraBoldFont, "Extrabold" },
        };

        for (const auto& c : cases)
        {
            const juce::Font& font = *c.font;
            SCOPED_TRACE (c.style);

            ASSERT_NE (font.getTypefacePtr(), nullptr);

            // Linux names a face by its family and style ("Open Sans",
            // "Semibold"), Windows by its older family name alone ("Open Sans
            // Semibold", and "Open Sans" for the regular face).
            const auto fullName = (font.getTypefaceName() + " " + font.getTypefaceStyle()).trim();
            const auto expected = juce::String ("Open Sans ") + c.style;
            EXPECT_TRUE (fullName == expected || (juce::String (c.style) == "Regular" && fullName == "Open Sans")) << fullName;
            EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
            EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);
        }
    }

    TEST (EmbeddedFonts, SizedCopiesLeaveTheSharedFontAlone)
    {
        // withPointHeight returns a new Font, so tlk::semiBoldFont itself must keep height 14.
        const auto large = tlk::semiBoldFont.withPointHeight (28.0f);
        const auto small = tlk::semiBoldFont.withPointHeight (12.0f);
        const juce::Font& shared = tlk::semiBoldFont;

        EXPECT_FLOAT_EQ (shared.getHeight(), 14.0f);
        EXPECT_GT (large.getHeight(), small.getHeight());
        // Point height is derived from the font's height and its typeface, so the test compares it
        // within 0.01 rather than exactly.
        EXPECT_NEAR (large.getHeightInPoints(), 28.0f, 0.01f);
        EXPECT_NEAR (small.getHeightInPoints(), 12.0f, 0.01f);
        // Equal typeface pointers show that the copies share the loaded typeface rather than
        // holding one of their own.
        EXPECT_EQ (large.getTypefacePtr(), shared.getTypefacePtr());
    }
}
