/*
 * Checks the fixed table of thirteen output rows: each row's name, extension, quality option index
 * and menu id, and that every lookup (by index, by menu id, by name, or by index written as text)
 * returns the very same table entry. It also checks the bit-depth rule of each row and how an
 * output file is named from its source.
 */
#include "conversion/output_choices.h"

#include <gtest/gtest.h>

TEST (OutputChoices, TableHoldsTheThirteenRowsInMenuOrder)
{
    const juce::StringArray expectedNames {
        "16 bit WAV", "24 bit WAV", "16 bit AIFF", "24 bit AIFF",
        "128kbps MP3", "192kbps MP3", "320kbps MP3",
        "128kbps OGG", "192kbps OGG", "320kbps OGG",
        "FLAC (low compression)", "FLAC (med compression)", "FLAC (high compression)" };
    const juce::StringArray expectedExtensions { "wav", "wav", "aiff", "aiff", "mp3", "mp3", "mp3",
                                                 "ogg", "ogg", "ogg", "flac", "flac", "flac" };
    const int expectedQualities[] = { 0, 0, 0, 0, 18, 20, 23, 4, 6, 9, 0, 4, 8 };

    ASSERT_EQ (OutputChoices::all().size(), 13u);

    for (const auto& choice : OutputChoices::all())
    {
        SCOPED_TRACE (choice.name);
        EXPECT_EQ (juce::String (choice.name), expectedNames[choice.index]);
        EXPECT_EQ (juce::String (choice.extension), expectedExtensions[choice.index]);
        EXPECT_EQ (choice.qualityOptionIndex, expectedQualities[choice.index]);
        // Menu ids are the index plus 100, so row 0 is 100 and row 12 is 112.
        EXPECT_EQ (choice.getMenuItemId(), 100 + choice.index);
        EXPECT_EQ (choice.needsMp3Encoder(), choice.index >= 4 && choice.index <= 6);
        // Compared by address: a lookup must return a pointer into the table, not a copy.
        EXPECT_EQ (OutputChoices::find (choice.index), &choice);
        EXPECT_EQ (OutputChoices::findByMenuItemId (choice.getMenuItemId()), &choice);
        EXPECT_EQ (OutputChoices::findByNameOrIndex (choice.name), &choice);
        // The index written as decimal text, for example "7", finds the row as its name does.
        EXPECT_EQ (OutputChoices::findByNameOrIndex (juce::String (choice.index)), &choice);
    }
}

TEST (OutputChoices, LookUpsOutsideTheTableFindNothing)
{
    for (auto index : { -1, 13, 1000 })
        EXPECT_EQ (OutputChoices::find (index), nullptr) << index;

    // 99 and 113 sit just outside the valid ids 100 to 112.
    for (auto id : { 0, 99, 113 })
        EXPECT_EQ (OutputChoices::findByMenuItemId (id), nullptr) << id;

    // Name matching is exact and case sensitive ("16 bit wav" fails), and text that is not a whole
    // index from 0 to 12 finds nothing ("", "13", "-1", "1.5").
    for (auto text : { "", "13", "-1", "16 bit wav", "WAV", "1.5" })
        EXPECT_EQ (OutputChoices::findByNameOrIndex (text), nullptr) << text;
}

TEST (OutputChoices, BitsPerSampleFollowEachRowsRule)
{
    struct Case { int index; int sourceBits; int expected; };

    // Rows 0 to 3 have a fixed depth whatever the source: 16 for rows 0 and 2, 24 for rows 1 and
    // 3.
    const Case cases[] = {
        { 0, 24, 16 }, { 1, 16, 24 }, { 2, 8, 16 }, { 3, 32, 24 },
        // MP3 and FLAC: the source's depth, at most 24, never below 16.
        { 4, 32, 24 }, { 6, 16, 16 }, { 5, 8, 16 },
        { 10, 24, 24 }, { 11, 16, 16 }, { 12, 32, 24 }, { 12, 8, 16 }, { 10, 20, 24 }, { 11, 12, 16 },
        // Vorbis is given the finest integers its writer takes, whatever the source.
        { 7, 32, 32 }, { 8, 16, 32 }, { 9, 24, 32 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OutputChoices::find (c.index)->getBitsPerSample (c.sourceBits), c.expected)
            << "row " << c.index << ", source " << c.sourceBits;
}

TEST (OutputChoices, OutputNameIsTheSourceNameWithTheRowsExtensionInTheFolder)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("out");

    struct Case { const char* source; int index; const char* expected; };

    // Only the last extension is replaced, so "take.2.wav" becomes "take.2.flac". A name with no
    // extension gains one. The file goes into the given folder, not the source's.
    const Case cases[] = {
        { "/music/song.mp3", 1, "song.wav" },
        { "/music/take.2.wav", 12, "take.2.flac" },
        { "/music/noext", 7, "noext.ogg" },
        { "/music/My Song (live).aif", 3, "My Song (live).aiff" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OutputChoices::find (c.index)->getOutputFile (juce::File (c.source), folder),
                   folder.getChildFile (c.expected)) << c.source;
}
