/*
 * Checks the file table that shows the shared FilesModel: size formatting, the six fixed columns,
 * cell texts and tooltips, painting, hover highlighting with its tooltip timer, and the context
 * menu. Each fixture test clears the shared model, then writes three readable files of known rate,
 * depth and length, a random-byte .wav and an empty .ogg into a temporary folder. listAll adds all
 * five files and waits for the background reader. Rendering tests draw the list over mid grey, so
 * row colours can be checked as blends with it. They sample at a point right of the last column,
 * where no text lies.
 */
#include "catalogue/file_table.h"
#include "screen/on_screen.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

namespace
{
    // Pixel heights assumed for the header and each row; inRow and the hover test derive positions
    // from them, so they must match the table's layout.
    constexpr int headerHeight = 28;
    constexpr int rowHeight = 22;

    // Opaque mid grey drawn behind the list, so the bare background can be told apart from every
    // expected row colour.
    const juce::Colour behind { 0xff808080 };

    /** What a row's background looks like over the grey behind the table. */
    juce::Colour rowOverBehind (juce::uint32 rowColour)
    {
        // Mixes 30% of the row colour into the grey; for a black row each channel comes to about
        // 128 × 0.7 ≈ 90, which the tests compare with near() rather than exactly.
        return behind.interpolatedWith (juce::Colour (rowColour), 0.3f);
    }

    /** A point in a row, right of the last column, where no text is drawn. */
    juce::Point<int> inRow (int row)
    {
        // x = 400 lies past the default column widths, which add up to 170 + 40 + 50 + 50 + 40 +
        // 40 = 390; y is 3 pixels into the row, so row 1 gives (400, 53).
        return { 400, headerHeight + row * rowHeight + 3 };
    }

    // Each test gets a fresh temporary folder and list but the same shared model, because every
    // SharedResourcePointer of one type refers to a single instance while any is alive; that is
    // why SetUp and TearDown both clear it.
    class FileTableTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Empties whatever another holder of the shared model left, so row indices start at 0
            // with this test's files.
            filesModel->clear();
            // Wide enough for the 390 pixels of columns with spare room on the right, where inRow
            // samples.
            list.setSize (414, 300);

            juce::WavAudioFormat wav;
            juce::AiffAudioFormat aiff;
            juce::FlacAudioFormat flac;

            // Lengths are frames over rate: 66150 / 44100 = 1.5 s, 678038 / 11025 ≈ 61.5 s (shown
            // as 1m1.5s), and 11025 / 22050 = 0.5 s.
            write ("stereo.wav", wav, 44100.0, 2, 16, 66150);
            write ("long.aiff", aiff, 11025.0, 1, 24, 678038);
            write ("quiet.flac", flac, 22050.0, 2, 16, 11025);

            // 2048 seeded random bytes under a .wav name give a file the test expects to carry a
            // failure reason, whose size formats as exactly 2.0 KB.
            juce::MemoryBlock garbage (2048);
            juce::Random (7).fillBitsRandomly (garbage.getData(), garbage.getSize());
            sources["damaged.wav"].replaceWithData (garbage.getData(), garbage.getSize());
            // A zero-byte file, whose size formats as "-".
            sources["empty.ogg"].create();
        }

        void TearDown() override
        {
            filesModel->clear();
        }

        void write (const char* name, juce::AudioFormat& format, double sampleRate, int channels, int bits, juce::int64 frames)
        {
            testing_support::TestSignal signal;
            signal.sampleRate = sampleRate;
            signal.channels = channels;
            signal.bits = bits;
            signal.frames = frames;
            testing_support::writeSignal (sources[name], format, signal);
        }

        void listAll()
        {
            juce::StringArray paths;

            // This order is the row order the tests index by: 0 stereo, 1 long, 2 quiet, 3
            // damaged, 4 empty.
            for (auto name : { "stereo.wav", "long.aiff", "quiet.flac", "damaged.wav", "empty.ogg" })
                paths.add (sources[name].getFullPathName());

            filesModel->addFiles (paths);
            // Fails the test if the read position never reaches the entry count, meaning the
            // reader never passed every file.
            ASSERT_TRUE (testing_support::runMessageLoopUntil ([this]
            {
                return filesModel->getNextToRead() == filesModel->getNumFiles();
            }));
            // A further 20 ms of dispatching lets messages posted near the end of reading be
            // handled before the test looks at the table.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        // Both casts assume that the list's first child is the table and that its model is a
        // FilesListModel; a reference dynamic_cast throws std::bad_cast otherwise.
        juce::TableListBox& table()     { return dynamic_cast<juce::TableListBox&> (*list.getChildComponent (0)); }
        FilesListModel& model()         { return dynamic_cast<FilesListModel&> (*table().getModel()); }

        juce::StringArray listedNames()
        {
            juce::StringArray names;

            for (int i = 0; i < filesModel->getNumFiles(); ++i)
                names.add (filesModel->getFileName (i));

            return names;
        }

        testing_support::TemporaryFolder sources;
        juce::SharedResourcePointer<FilesModel> filesModel;
        FilesList list;
    };
}

// The cases pin the unit choice. Zero, negatives and anything from a terabyte up give "-".
// Otherwise the largest unit the raw count reaches is used, so mb - 1 = 1048575 bytes stays in KB
// and rounds to "1024.0 KB". 5542880 / 1048576 ≈ 5.29 gives "5.3 MB".
TEST (FormatFileSize, OneDecimalInTheLargestUnitBelowTerabytes)
{
    constexpr juce::int64 kb = 1024, mb = kb * kb, gb = mb * kb, tb = gb * kb;

    const std::pair<juce::int64, const char*> cases[] = {
        { 0, "-" }, { -1, "-" },
        { 1, "1.0 B" }, { 1023, "1023.0 B" },
        { kb, "1.0 KB" }, { 1536, "1.5 KB" }, { mb - 1, "1024.0 KB" },
        { mb, "1.0 MB" }, { 5542880, "5.3 MB" },
        { gb, "1.0 GB" }, { tb - 1, "1024.0 GB" },
        { tb, "-" }, { std::numeric_limits<juce::int64>::max(), "-" },
    };

    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ (formatFileSize (bytes), juce::String (expected)) << bytes << " bytes";
}

TEST_F (FileTableTest, HasTheSixColumnsAndOnlyTheFilenameResizes)
{
    auto& header = table().getHeader();
    const juce::StringArray titles { "Filename", "Type", "Size", "Length", "Depth", "Rate" };
    const int widths[] = { 170, 40, 50, 50, 40, 40 };

    // Only visible columns are counted; the ids run 1 to 6 in display order.
    ASSERT_EQ (header.getNumColumns (true), 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (header.getColumnIdOfIndex (i, true), i + 1);
        EXPECT_EQ (header.getColumnName (i + 1), titles[i]);
        EXPECT_EQ (header.getColumnWidth (i + 1), widths[i]);
    }

    // The filename column is held at 170 or more with no upper bound, while Type and Size keep
    // their widths whatever is asked.
    header.setColumnWidth (FilesListModel::filenameColumn, 100);
    EXPECT_EQ (header.getColumnWidth (FilesListModel::filenameColumn), 170) << "never below 170";
    header.setColumnWidth (FilesListModel::filenameColumn, 300);
    EXPECT_EQ (header.getColumnWidth (FilesListModel::filenameColumn), 300) << "no maximum";

    header.setColumnWidth (FilesListModel::typeColumn, 80);
    EXPECT_EQ (header.getColumnWidth (FilesListModel::typeColumn), 40);
    header.setColumnWidth (FilesListModel::sizeColumn, 20);
    EXPECT_EQ (header.getColumnWidth (FilesListModel::sizeColumn), 50);
}

TEST_F (FileTableTest, CellsShowTheModelsTextsAndTooltipsRepeatThem)
{
    listAll();
    auto& m = model();

    ASSERT_EQ (m.getNumRows(), 5);
    // Row 3 is damaged.wav; its reason must exist because the filename tooltip below appends it.
    ASSERT_TRUE (filesModel->getFailure (3).isNotEmpty()) << "the damaged file has a reason";

    // Encoded sizes depend on the writers, so expected sizes are formatted from the files on disk
    // rather than written out.
    const auto sizeOf = [this] (const char* name) { return formatFileSize (sources[name].getSize()); };

    struct Row { const char* name; juce::String type, size, length, depth, rate; };

    // Rates round to one decimal, so 22050 shows as 22.1kHz and 11025 as 11kHz. Unreadable rows
    // keep the type from their extension but show an empty length, depth 0 and 0kHz. 2048 bytes
    // are 2.0 KB and 0 bytes give "-".
    const Row rows[] = {
        { "stereo.wav",  "WAV",  sizeOf ("stereo.wav"), "1.5s",   "16", "44.1kHz" },
        { "long.aiff",   "AIFF", sizeOf ("long.aiff"),  "1m1.5s", "24", "11kHz" },
        { "quiet.flac",  "FLAC", sizeOf ("quiet.flac"), "0.5s",   "16", "22.1kHz" },
        { "damaged.wav", "WAV",  "2.0 KB",              "",       "0",  "0kHz" },
        { "empty.ogg",   "OGG",  "-",                   "",       "0",  "0kHz" },
    };

    for (int r = 0; r < 5; ++r)
    {
        const auto& row = rows[r];
        SCOPED_TRACE (row.name);

        const juce::String texts[] = { row.name, row.type, row.size, row.length, row.depth, row.rate };

        for (int column = 1; column <= 6; ++column)
            EXPECT_EQ (m.getCellText (r, column), texts[column - 1]) << "column " << column;

        const auto path = sources[row.name].getFullPathName();
        const auto failure = filesModel->getFailure (r);

        // The filename tooltip is the full path, followed by a newline and the reason only when
        // the entry failed; the depth tooltip adds " bit", and the other tooltips repeat the cell
        // text.
        EXPECT_EQ (m.getCellTooltip (r, FilesListModel::filenameColumn),
                   failure.isEmpty() ? path : path + "\n" + failure);
        EXPECT_EQ (m.getCellTooltip (r, FilesListModel::typeColumn), row.type);
        EXPECT_EQ (m.getCellTooltip (r, FilesListModel::sizeColumn), row.size);
        EXPECT_EQ (m.getCellTooltip (r, FilesListModel::lengthColumn), row.length);
        EXPECT_EQ (m.getCellTooltip (r, FilesListModel::depthColumn), row.depth + " bit");
        EXPECT_EQ (m.getCellTooltip (r, FilesListModel::rateColumn), row.rate);
    }

    EXPECT_TRUE (filesModel->getFailure (0).isEmpty());

    // Column ids 0 and 7 fall outside 1 to 6 and give an empty text and tooltip.
    for (auto column : { 0, 7 })
    {
        EXPECT_EQ (m.getCellText (0, column), juce::String()) << column;
        EXPECT_EQ (m.getCellTooltip (0, column), juce::String()) << column;
    }

    // Row 5 is one past the five entries: its name is empty, while the size column still formats
    // the neutral size 0 as "-".
    EXPECT_EQ (m.getCellText (5, FilesListModel::filenameColumn), juce::String()) << "a stale row";
    EXPECT_EQ (m.getCellText (5, FilesListModel::sizeColumn), "-") << "a stale row";

    // With tooltips switched off, every column's tooltip is empty, the filename's included.
    m.showTooltips = false;

    for (int column = 1; column <= 6; ++column)
        EXPECT_EQ (m.getCellTooltip (0, column), juce::String()) << "tooltips off, column " << column;
}

TEST_F (FileTableTest, UnknownColumnPaintsNothing)
{
    listAll();
    // A cleared ARGB image starts fully transparent, so any drawing shows up as pixels that are no
    // longer transparent black.
    juce::Image image (juce::Image::ARGB, 100, 22, true);
    juce::Graphics g (image);

    // Column 7 must leave all 100 × 22 = 2200 pixels untouched.
    model().paintCell (g, 0, 7, 100, 22, false);
    EXPECT_EQ (testing_support::countNear (image, image.getBounds(), juce::Colours::transparentBlack, 0), 100 * 22);

    model().paintCell (g, 0, FilesListModel::filenameColumn, 100, 22, false);
    // More than 10 near-white pixels right of x = 3 are the filename's text, while the first 3
    // pixel columns stay untouched.
    EXPECT_GT (testing_support::countNear (image, { 3, 0, 97, 22 }, juce::Colours::white, 8), 10) << "white text";
    EXPECT_EQ (testing_support::countNear (image, { 0, 0, 3, 22 }, juce::Colours::transparentBlack, 0), 3 * 22)
        << "the filename starts 3 pixels in";
}

TEST_F (FileTableTest, RowsAlternateOverWhatIsBehindAndFollowTheModel)
{
    // Before any file is added, both the row sample point and a point well below it show the grey.
    auto image = testing_support::render (list, behind);
    EXPECT_EQ (image.getPixelAt (inRow (0).x, inRow (0).y), behind) << "an empty table shows what is behind it";
    EXPECT_EQ (image.getPixelAt (200, 200), behind);

    listAll();
    image = testing_support::render (list, behind);

    // Even rows expect 0xff222222 and odd rows black, each blended into the grey.
    for (int row = 0; row < 5; ++row)
    {
        const auto p = inRow (row);
        EXPECT_TRUE (testing_support::near (image.getPixelAt (p.x, p.y), rowOverBehind (row % 2 == 0 ? 0xff222222 : 0xff000000)))
            << "row " << row << ": " << image.getPixelAt (p.x, p.y).toDisplayString (true);
    }

    // inRow (5) is at y = 28 + 110 + 3 = 141, below the fifth row, so the grey must show there.
    EXPECT_EQ (image.getPixelAt (inRow (5).x, inRow (5).y), behind) << "below the last row";
    // The band from x 3 to 170 of row 0 lies inside the 170-pixel filename column and must hold
    // some white text pixels.
    EXPECT_GT (testing_support::countNear (image, { 3, headerHeight, 167, rowHeight }, juce::Colours::white, 8), 10)
        << "the first filename is drawn in white";

    table().selectRow (1);
    image = testing_support::render (list, behind);
    EXPECT_TRUE (testing_support::near (image.getPixelAt (inRow (1).x, inRow (1).y), rowOverBehind (0xff000000)))
        << "a selected row looks like any other";

    filesModel->clear();
    // 50 ms of dispatching gives the model's change message time to reach the table before
    // rendering.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    image = testing_support::render (list, behind);
    EXPECT_EQ (image.getPixelAt (inRow (0).x, inRow (0).y), behind) << "the table follows the model's changes";
}

TEST_F (FileTableTest, RowUnderTheMouseIsBrighterAndOpensTheTooltipWindow)
{
    listAll();
    // Mouse moves go through OnScreen; a hover row of -1 means no row is under the mouse.
    testing_support::OnScreen screen (list);
    auto& m = model();

    EXPECT_EQ (m.hoverRow, -1);

    // Entering row 1 at (400, 53) makes it the hover row, turns tooltips on and starts a 5000 ms
    // timer on the list.
    screen.moveTo (inRow (1));
    EXPECT_EQ (m.hoverRow, 1);
    EXPECT_TRUE (m.showTooltips);
    EXPECT_TRUE (list.isTimerRunning());
    EXPECT_EQ (list.getTimerInterval(), 5000);

    auto image = testing_support::render (list, behind);
    // The hovered odd row is expected at 0xff484848 instead of black, while row 0 keeps its
    // even-row colour.
    EXPECT_TRUE (testing_support::near (image.getPixelAt (inRow (1).x, inRow (1).y), rowOverBehind (0xff484848)));
    EXPECT_TRUE (testing_support::near (image.getPixelAt (inRow (0).x, inRow (0).y), rowOverBehind (0xff222222)));

    // Setting hoverRow directly checks the hovered even-row colour, 0xff616161, then restores row
    // 1 so that the moves below start from it.
    m.hoverRow = 2;
    image = testing_support::render (list, behind);
    EXPECT_TRUE (testing_support::near (image.getPixelAt (inRow (2).x, inRow (2).y), rowOverBehind (0xff616161)));
    m.hoverRow = 1;

    // Five seconds on: no more tips, until the mouse reaches another row or is pressed.
    list.timerCallback();
    // After a direct timerCallback the timer is stopped and tips are off, so even a filled tooltip
    // such as row 1's depth reads empty.
    EXPECT_FALSE (list.isTimerRunning());
    EXPECT_FALSE (m.showTooltips);
    EXPECT_EQ (m.getCellTooltip (1, FilesListModel::depthColumn), juce::String());

    // (100, 58) is still inside row 1, which spans y 50 to 71, so the hover row is unchanged and
    // tips stay off.
    screen.moveTo (inRow (1).translated (-300, 5));
    EXPECT_FALSE (m.showTooltips) << "moving within the row";

    // Reaching another row turns tips back on, and row 1's depth tooltip, from the 24-bit file,
    // returns.
    screen.moveTo (inRow (2));
    EXPECT_EQ (m.hoverRow, 2);
    EXPECT_TRUE (m.showTooltips);
    EXPECT_EQ (m.getCellTooltip (1, FilesListModel::depthColumn), "24 bit");

    // Tips are switched off once more so that the press is what must bring them back and restart
    // the timer.
    list.timerCallback();
    screen.press (inRow (2));
    screen.release (inRow (2));
    EXPECT_TRUE (m.showTooltips) << "a press";
    EXPECT_TRUE (list.isTimerRunning());

    // y = 14 lies inside the 28-pixel header, which counts as no row.
    screen.moveTo ({ 100, headerHeight / 2 });
    EXPECT_EQ (m.hoverRow, -1) << "leaving the rows for the header";

    screen.moveTo (inRow (3));
    EXPECT_EQ (m.hoverRow, 3);
    screen.moveAway();
    EXPECT_EQ (m.hoverRow, -1) << "leaving the table";
    // Once the mouse has left, row 3 is drawn in its plain odd-row black again.
    image = testing_support::render (list, behind);
    EXPECT_TRUE (testing_support::near (image.getPixelAt (inRow (3).x, inRow (3).y), rowOverBehind (0xff000000)));
}

TEST_F (FileTableTest, ContextMenuRemovesTheClickedRowOrClearsAll)
{
    listAll();
    table().selectRow (0);

    // Builds the menu for a row, runs the item whose text matches and checks that the menu holds
    // exactly Remove and Clear all, in that order.
    const auto runItem = [this] (int row, const juce::String& text)
    {
        const auto menu = model().createContextMenu (row);
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            texts.add (it.getItem().text);

            if (it.getItem().text == text && it.getItem().action != nullptr)
                it.getItem().action();
        }

        EXPECT_EQ (texts, juce::StringArray ("Remove", "Clear all"));
    };

    // Removing row 3 drops damaged.wav; the remaining rows keep their order and close up.
    runItem (3, "Remove");
    EXPECT_EQ (listedNames(), juce::StringArray ("stereo.wav", "long.aiff", "quiet.flac", "empty.ogg"));

    // Row 0 is the selected row, and removing it works the same way.
    runItem (0, "Remove");
    EXPECT_EQ (listedNames(), juce::StringArray ("long.aiff", "quiet.flac", "empty.ogg"));

    // Clear all empties the list, whichever row the menu was opened on.
    runItem (1, "Clear all");
    EXPECT_EQ (filesModel->getNumFiles(), 0);
}
