#include "conversion/converter.h"
#include "kit/fonts.h"
#include "kit/look_and_feel.h"
#include "screen/display_setup.h"
#include "screen/folder_chooser_stand_in.h"
#include "screen/main_component.h"
#include "screen/on_screen.h"
#include "screen/pixel_search.h"
#include "support/audio_fixtures.h"
#include "support/message_loop.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testing_support::boundsWhere;
using testing_support::runMessageLoopUntil;

namespace
{
    // The header background that the painting test compares against. Overlaid with 42% black it
    // gives the panel colour: 0x22 is 34, and 34 × 0.58 ≈ 20, which is 0x14.
    const juce::Colour grey { 0xff222222 };

    /** The children in the order the screen stacks them, bottom first. */
    struct Children
    {
        // Resolves each child once, at construction, so every reference is valid only while the
        // MainComponent passed in lives.
        explicit Children (MainComponent& main)
            : outputFormat (find<OutputFormat> (main)),
              goButton (find<GoButton> (main)),
              readProgress (find<PercentDone> (main)),
              filesList (find<FilesList> (main)),
              addFilesPanel (find<AddFiles> (main)),
              overlay (find<ConvertOverlay> (main))
        {
        }

        // Returns the first direct child that dynamic_casts to the requested type. If none matches
        // it throws, so a missing child fails the fixture's construction instead of leaving a
        // reference bound to nothing.
        template <typename Child>
        static Child& find (MainComponent& main)
        {
            for (auto* child : main.getChildren())
                if (auto* found = dynamic_cast<Child*> (child))
                    return *found;

            throw std::runtime_error ("missing child");
        }

        OutputFormat& outputFormat;
        GoButton& goButton;
        PercentDone& readProgress;
        FilesList& filesList;
        AddFiles& addFilesPanel;
        ConvertOverlay& overlay;
    };

    // Member order matters here: children is initialised from main, so it must be declared after
    // it. The two shared pointers reach the same FilesModel and Converter instances that the
    // screen fills and starts, which is why the tests can read the list and the run through them.
    class MainComponentTest : public ::testing::Test
    {
    protected:
        // Writes a WAV of the test signal into the temporary folder. Its frame count is seconds
        // times the signal's sample rate, truncated; the conversion test below expects 4410 frames
        // from the 0.1 s default.
        juce::File writeWav (const juce::String& name, double seconds = 0.1)
        {
            juce::WavAudioFormat wav;
            testing_support::TestSignal signal;
            signal.frames = (juce::int64) (seconds * signal.sampleRate);
            return testing_support::writeSignal (folder[name], wav, signal);
        }

        // Background reading counts as finished once the progress ring has hidden again; the waits
        // below poll this.
        bool readingDone()
        {
            return ! children.readProgress.isVisible();
        }

        testing_support::TemporaryFolder folder;
        MainComponent main;
        Children children { main };
        juce::SharedResourcePointer<FilesModel> filesModel;
        juce::SharedResourcePointer<Converter> converter;
    };

    //==============================================================================
    TEST_F (MainComponentTest, StacksItsChildrenAndShowsOnlyTheControlRowAtFirst)
    {
        // Children are listed bottom first, so the overlay, last in the list, paints over
        // everything, and the add-files panel paints over the table.
        const std::vector<juce::Component*> expectedOrder {
            &children.outputFormat, &children.goButton, &children.readProgress,
            &children.filesList, &children.addFilesPanel, &children.overlay
        };

        ASSERT_EQ (main.getNumChildComponents(), (int) expectedOrder.size());

        for (int i = 0; i < main.getNumChildComponents(); ++i)
            EXPECT_EQ (main.getChildComponent (i), expectedOrder[(size_t) i]) << "child " << i;

        EXPECT_TRUE (children.outputFormat.isVisible());
        EXPECT_TRUE (children.goButton.isVisible());

        // The ring, the table, the drop panel and the overlay all start hidden until a drop or a
        // conversion shows them.
        for (auto* hidden : { (juce::Component*) &children.readProgress, (juce::Component*) &children.filesList,
                              (juce::Component*) &children.addFilesPanel, (juce::Component*) &children.overlay })
            EXPECT_FALSE (hidden->isVisible());

        // The default size is 414 by 600; the layout and painting cases below keep that width.
        EXPECT_EQ (main.getBounds(), juce::Rectangle<int> (0, 0, 414, 600));
    }

    TEST_F (MainComponentTest, InstallsItsLookAndFeelAndSharedServices)
    {
        // Constructing MainComponent is expected to have made TLKLaF the desktop's default look
        // and feel.
        EXPECT_NE (dynamic_cast<tlk::TLKLaF*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);

        // The tooltip window is shared through SharedResourcePointer, so while the screen's own
        // pointer lives this is the same instance it uses.
        juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;
        EXPECT_FALSE (tooltipWindow->isOpaque());

        // The format menu offers MP3 exactly when the converter reports an MP3 encoder.
        EXPECT_EQ (children.outputFormat.mp3Available, converter->hasMp3Encoder());
    }

    // The expected table bounds for one window height; only the table's height changes between
    // cases.
    struct LayoutCase
    {
        int height;
        juce::Rectangle<int> filesList;
    };

    TEST_F (MainComponentTest, LaysOutTheControlRowUnderTheHeaderAndGivesTheRestToTheTable)
    {
        // The table starts at y 143, under the control row, and takes the rest of the height: 600
        // − 143 = 457, 400 − 143 = 257 and 901 − 143 = 758.
        const LayoutCase cases[] = {
            { 600, { 0, 143, 414, 457 } },
            { 400, { 0, 143, 414, 257 } },
            { 901, { 0, 143, 414, 758 } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.height);
            main.setSize (414, c.height);

            // The control row does not move with the height. The ring sits at x 3, the menu runs
            // from x 30 to 324 and the button from x 326 to 412, all within y 110 to 140, below
            // the header rule at y 107.
            EXPECT_EQ (children.readProgress.getBounds(), juce::Rectangle<int> (3, 113, 24, 24));
            EXPECT_EQ (children.outputFormat.getBounds(), juce::Rectangle<int> (30, 110, 294, 30));
            EXPECT_EQ (children.goButton.getBounds(), juce::Rectangle<int> (326, 112, 86, 26));
            EXPECT_EQ (children.filesList.getBounds(), c.filesList);
            // The drop panel and the overlay cover the whole component at every height.
            EXPECT_EQ (children.addFilesPanel.getBounds(), main.getLocalBounds());
            EXPECT_EQ (children.overlay.getBounds(), main.getLocalBounds());
        }
    }

    TEST_F (MainComponentTest, PaintsTheHeaderRuleAndDarkPanel)
    {
        // The expected colour of the panel under the header: grey with 42% black laid over it.
        const auto panel = grey.overlaidWith (juce::Colours::black.withAlpha (0.42f));

        for (const auto height : { 600, 400 })
        {
            SCOPED_TRACE (height);
            main.setSize (414, height);
            const auto image = testing_support::render (main);

            // A white rule, one pixel tall, runs across the full width at y 107 between the header
            // and the panel.
            for (int x = 0; x < 414; ++x)
                ASSERT_EQ (image.getPixelAt (x, 107), juce::Colours::white) << "rule at x " << x;

            // The logo keeps to its rectangle from x 10 to 404.
            for (int y = 0; y < 107; ++y)
                for (const auto x : { 0, 9, 404, 413 })
                    ASSERT_EQ (image.getPixelAt (x, y), grey) << x << ", " << y;

            // Something other than plain grey must be painted inside the logo's rectangle.
            EXPECT_FALSE (boundsWhere (image, { 10, 0, 394, 107 }, [] (juce::Colour c) { return c != grey; }).isEmpty());

            // Points just under the rule, in the middle and at the bottom-right corner must all
            // show the panel colour within 1 per channel.
            for (const auto point : { juce::Point<int> (1, 108), { 1, 125 }, { 200, 300 }, { 413, height - 1 } })
                EXPECT_TRUE (testing_support::near (image.getPixelAt (point.x, point.y), panel, 1)) << point.toString();

            // Pins the overlay result itself, so a change in the alpha shows up here and not only
            // in the sampled pixels.
            EXPECT_TRUE (testing_support::near (panel, juce::Colour (0xff141414), 1));
            // The row at y 106 is still header grey and the row at y 108 is panel, so the rule is
            // exactly one pixel tall.
            EXPECT_EQ (image.getPixelAt (1, 106), grey);
        }
    }

    TEST_F (MainComponentTest, SetsTheWordConverterInTheHeaderBelowTheLogoLettering)
    {
        const auto image = testing_support::render (main);
        // Collects the white pixels in the header band from x 170 and y 66 down to the rule; their
        // bounding box is taken as the word.
        const auto word = boundsWhere (image, { 170, 66, 244, 41 }, testing_support::isWhite);

        ASSERT_FALSE (word.isEmpty());
        // The word must start between x 180 and 186, end above y 95 and stop before x 380.
        EXPECT_GE (word.getX(), 180);
        EXPECT_LE (word.getX(), 186);
        EXPECT_LE (word.getBottom(), 95);
        EXPECT_LE (word.getRight(), 380);

        // Its width must match "converter" set in the semibold font at 28 points, within 4 pixels.
        const auto expectedWidth = tlk::semiBoldFont.withPointHeight (28.0f).getStringWidth ("converter");
        EXPECT_LE (std::abs (word.getWidth() - expectedWidth), 4) << word.toString();
    }

    //==============================================================================
    struct DragCase
    {
        // The paths as a drag would deliver them.
        juce::StringArray paths;
        // Whether the drop panel should call these paths supported.
        bool supported;
    };

    TEST_F (MainComponentTest, DragTestLooksForAReadableExtensionAnywhereInAnyPath)
    {
        // Matching is case-sensitive, so TAKE.WAV and b.Mp3 fail. A readable extension is found
        // anywhere in a path, even in the middle of a name or in a folder name, as with
        // take.wav.bak and .flac-rips. One match among several paths is enough, an empty list is
        // not, and an existing folder counts.
        const DragCase cases[] = {
            { { "/music/take.wav" },                      true },
            { { "/music/take.txt" },                      false },
            { { "/music/TAKE.WAV" },                      false },
            { { "/music/take.wav.bak" },                  true },
            { { "/music/.flac-rips/notes" },              true },
            { { "/music/notes.txt", "/music/take.aif" },  true },
            { { "/music/a.doc", "/music/b.Mp3" },         false },
            { {},                                         false },
            { { folder["Drums"].getFullPathName() },      true },
            { { "/music/notes.txt", folder["Drums"].getFullPathName() }, true },
        };

        // The last two cases name this folder, so it must exist before the loop checks them.
        folder["Drums"].createDirectory();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.paths.joinIntoString (" "));
            // The flag is preset to the opposite answer, so the check proves the call wrote it
            // rather than finding it already right.
            children.addFilesPanel.supported = ! c.supported;

            // The call accepts every drag, supported or not; it only records the answer on the
            // panel.
            EXPECT_TRUE (main.isInterestedInFileDrag (c.paths));
            EXPECT_EQ (children.addFilesPanel.supported, c.supported);
        }
    }

    TEST_F (MainComponentTest, DragShowsThePanelUntilItLeavesOrDrops)
    {
        const juce::StringArray paths { writeWav ("take.wav").getFullPathName() };

        // The interest test comes first because it sets the panel's supported flag, which entering
        // then shows.
        main.isInterestedInFileDrag (paths);
        main.fileDragEnter (paths, 10, 10);
        EXPECT_TRUE (children.addFilesPanel.isVisible());
        EXPECT_TRUE (children.addFilesPanel.supported);

        // Leaving hides the panel, and with nothing dropped the table stays hidden.
        main.fileDragExit (paths);
        EXPECT_FALSE (children.addFilesPanel.isVisible());
        EXPECT_FALSE (children.filesList.isVisible());

        main.fileDragEnter (paths, 10, 10);
        // A drop hides the panel and reveals the table.
        main.filesDropped (paths, 10, 10);
        EXPECT_FALSE (children.addFilesPanel.isVisible());
        EXPECT_TRUE (children.filesList.isVisible());
    }

    TEST_F (MainComponentTest, UnsupportedDropChangesNothing)
    {
        const auto text = folder["notes.txt"];
        text.replaceWithText ("not audio");
        const juce::StringArray paths { text.getFullPathName() };

        main.isInterestedInFileDrag (paths);
        main.fileDragEnter (paths, 10, 10);
        // The panel still appears for files that cannot be read, flagged as unsupported.
        EXPECT_TRUE (children.addFilesPanel.isVisible());
        EXPECT_FALSE (children.addFilesPanel.supported);

        // Dropping them hides the panel and leaves the table, the ring and the model untouched.
        main.filesDropped (paths, 10, 10);
        EXPECT_FALSE (children.addFilesPanel.isVisible());
        EXPECT_FALSE (children.filesList.isVisible());
        EXPECT_FALSE (children.readProgress.isVisible());
        EXPECT_EQ (filesModel->getNumFiles(), 0);
    }

    TEST_F (MainComponentTest, SupportedDropListsWhatTheModelAcceptsAndShowsTheReadingRingUntilRead)
    {
        const auto take = writeWav ("take.wav");
        const auto text = folder["notes.txt"];
        text.replaceWithText ("not audio");
        // One readable and one unreadable path; the model keeps only the WAV.
        const juce::StringArray paths { take.getFullPathName(), text.getFullPathName() };

        main.isInterestedInFileDrag (paths);
        main.filesDropped (paths, 10, 10);

        EXPECT_TRUE (children.filesList.isVisible());
        // The ring shows, and its timer runs, while the dropped file is read in the background.
        EXPECT_TRUE (children.readProgress.isVisible());
        EXPECT_TRUE (children.readProgress.isTimerRunning());
        ASSERT_EQ (filesModel->getNumFiles(), 1);
        EXPECT_EQ (filesModel->getFile (0), take);

        EXPECT_TRUE (runMessageLoopUntil ([this] { return readingDone(); }));
        // After reading, the model's next-to-read position has moved past its one file.
        EXPECT_EQ (filesModel->getNextToRead(), 1);
        EXPECT_TRUE (children.filesList.isVisible());
    }

    // A name that only contains an extension passes the drag test, shows the
    // table, and is then turned away by the files model; with nothing to read
    // the ring must not wait forever.
    TEST_F (MainComponentTest, DropThatTheModelRejectsLeavesAnEmptyTableAndNoRing)
    {
        const auto backup = folder["take.wav.bak"];
        backup.replaceWithText ("not audio");
        const juce::StringArray paths { backup.getFullPathName() };

        main.isInterestedInFileDrag (paths);
        main.filesDropped (paths, 10, 10);

        EXPECT_TRUE (children.filesList.isVisible());
        EXPECT_EQ (filesModel->getNumFiles(), 0);
        // The wait is bounded at 2000 ms: with nothing to read, the ring must hide on its own and
        // its timer must stop.
        EXPECT_TRUE (runMessageLoopUntil ([this] { return readingDone(); }, 2000));
        EXPECT_FALSE (children.readProgress.isTimerRunning());
    }

    TEST_F (MainComponentTest, DragsAndDropsAreIgnoredWhileConverting)
    {
        const auto longTake = writeWav ("long.wav", 120.0);
        main.isInterestedInFileDrag ({ longTake.getFullPathName() });
        main.filesDropped ({ longTake.getFullPathName() }, 10, 10);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return readingDone(); }));

        // Two minutes to Ogg Vorbis keep the run going far longer than the calls below take.
        const auto output = folder["out"];
        output.createDirectory();
        // Starts the run directly on the converter, with the sources the model hands over,
        // bypassing the Go button.
        converter->start (filesModel->getRunSources(), output, 9);
        ASSERT_TRUE (converter->isConverting());

        const juce::StringArray paths { writeWav ("take.wav").getFullPathName(), "/music/notes.txt" };
        // While converting, interest is still reported and the supported flag still set, but
        // entering shows no panel.
        EXPECT_TRUE (main.isInterestedInFileDrag (paths));
        EXPECT_TRUE (children.addFilesPanel.supported);

        main.fileDragEnter (paths, 10, 10);
        EXPECT_FALSE (children.addFilesPanel.isVisible());

        // The drop adds nothing: the model keeps its one file and no reading ring appears.
        main.filesDropped (paths, 10, 10);
        EXPECT_FALSE (children.readProgress.isVisible());
        // This message tells a run that ended too early apart from a real failure.
        EXPECT_TRUE (converter->isConverting()) << "the run ended before the drop was tested";
        EXPECT_EQ (filesModel->getNumFiles(), 1);

        // Once the run is cancelled and has stopped, the same drop is accepted. Only take.wav is
        // added, since the text path is refused, so the list holds 2.
        converter->cancel();
        EXPECT_TRUE (runMessageLoopUntil ([this] { return ! converter->isConverting(); }));

        main.isInterestedInFileDrag (paths);
        main.filesDropped (paths, 10, 10);
        EXPECT_EQ (filesModel->getNumFiles(), 2);
    }

    //==============================================================================
    TEST_F (MainComponentTest, ConvertAsksForAFolderAndConvertsIntoItInTheChosenFormat)
    {
        const auto take = writeWav ("take.wav");
        main.isInterestedInFileDrag ({ take.getFullPathName() });
        main.filesDropped ({ take.getFullPathName() }, 10, 10);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return readingDone(); }));

        const auto destination = folder["converted"];
        destination.createDirectory();
        const testing_support::FolderChooserStandIn chooser (folder.get(), destination);

        // The chooser moves the working directory; the output must not follow it.
        const auto elsewhere = folder["elsewhere"];
        elsewhere.createDirectory();
        elsewhere.setAsCurrentWorkingDirectory();

        const auto flacLowCompression = 10;
        // Picks the menu entry by index; the .flac output expected below confirms that 10 selects
        // FLAC.
        children.outputFormat.formatIndex = flacLowCompression;
        ASSERT_TRUE (children.goButton.onClick != nullptr);
        // Clicking Go shows the overlay and starts its timer before the run has ended.
        children.goButton.onClick();

        EXPECT_TRUE (children.overlay.isVisible());
        EXPECT_TRUE (children.overlay.isTimerRunning());

        EXPECT_TRUE (chooser.askedForAFolderTitled ("Save files to"));

        // The overlay hiding marks the end of the run; up to 30 s is allowed.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ! children.overlay.isVisible(); }, 30000));
        EXPECT_FALSE (converter->isConverting());
        // A finished run empties the list.
        EXPECT_EQ (filesModel->getNumFiles(), 0);

        const auto written = destination.getChildFile ("take.flac");
        ASSERT_TRUE (written.existsAsFile());
        const auto probe = testing_support::probe (written);
        EXPECT_EQ (probe.codec, "flac");
        // 0.1 s of test signal must come out as 4410 frames, so nothing was lost or padded.
        EXPECT_EQ (probe.frames, 4410);
        // Nothing was written relative to the moved working directory.
        EXPECT_TRUE (elsewhere.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    }

    TEST_F (MainComponentTest, AConvertConfirmedWhileAFolderIsListedWaitsForTheWholeFolder)
    {
        // A tiny seed copied 2000 times makes listing the folder slow enough that Go is clicked
        // while listing still runs.
        const auto seed = writeWav ("seed.wav", 0.01);
        const auto library = folder["Library"];
        library.createDirectory();

        for (int i = 0; i < 2000; ++i)
            seed.copyFileTo (library.getChildFile ("take " + juce::String (i) + ".wav"));

        const auto destination = folder["converted"];
        destination.createDirectory();
        const testing_support::FolderChooserStandIn chooser (folder.get(), destination);

        main.isInterestedInFileDrag ({ library.getFullPathName() });
        main.filesDropped ({ library.getFullPathName() }, 10, 10);
        // Go is clicked straight after the drop, without waiting for listing or reading to finish.
        children.goButton.onClick();

        EXPECT_TRUE (children.overlay.isVisible());
        EXPECT_TRUE (converter->isConverting());

        ASSERT_TRUE (runMessageLoopUntil ([this] { return ! children.overlay.isVisible(); }, 60000));
        // The converter took all 2000 files, not just those listed at the click, and wrote them
        // under a Library folder in the destination.
        EXPECT_EQ (converter->getNumFiles(), 2000) << "the run took the whole folder";
        EXPECT_EQ (filesModel->getNumFiles(), 0);
        EXPECT_EQ (destination.getChildFile ("Library").getNumberOfChildFiles (juce::File::findFiles), 2000);
    }

    // A folder chosen inside a dropped one holds an earlier run's outputs:
    // they stay out of the run, and their tooltips say why.
    TEST_F (MainComponentTest, TheFilesOfADestinationInsideADroppedFolderAreNotConvertedAgain)
    {
        const auto library = folder["Library"];
        const auto destination = library.getChildFile ("out");
        // The destination sits inside the dropped Library and already holds an earlier output.
        destination.getChildFile ("Earlier").createDirectory();
        writeWav ("Library/take.wav");
        writeWav ("Library/out/Earlier/old take.wav");
        const testing_support::FolderChooserStandIn chooser (folder.get(), destination);

        main.isInterestedInFileDrag ({ library.getFullPathName() });
        main.filesDropped ({ library.getFullPathName() }, 10, 10);
        // Waits until both files are listed, listing has stopped and reading is done.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return filesModel->getNumFiles() == 2 && ! filesModel->isListing() && readingDone(); }));

        children.goButton.onClick();
        EXPECT_TRUE (children.overlay.isVisible());

        const auto written = destination.getChildFile ("Library/take.wav");
        // The output keeps the dropped folder's structure under Library; the wait covers both the
        // file appearing and the overlay hiding.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return written.existsAsFile() && ! children.overlay.isVisible(); }, 30000));
        EXPECT_EQ (converter->getNumFiles(), 1);
        // The earlier output was not converted, so no Library/out folder appears inside the
        // destination.
        EXPECT_FALSE (destination.getChildFile ("Library/out").exists());

        // Only the refused earlier file stays listed, with a failure text that names both folders.
        ASSERT_EQ (filesModel->getNumFiles(), 1);
        EXPECT_EQ (filesModel->getFile (0).getFileName(), "old take.wav");
        EXPECT_EQ (filesModel->getFailure (0), "out is inside Library: its files are not converted again");
    }

    // Some outputs exist already: one question, whose answer the run follows;
    // Escape starts nothing.
    TEST_F (MainComponentTest, OutputsThatExistAlreadyAreAskedAboutOnceAndTheAnswerDecides)
    {
        // The question is a window of its own.
        testing_support::prepareDisplay();

        const auto take = writeWav ("take.wav");
        const auto flacLowCompression = 10;
        children.outputFormat.formatIndex = flacLowCompression;

        struct Case
        {
            const char* button;   ///< nullptr for Escape
            bool replaced;
            bool keptBoth;
            int listedAfter;
        };

        // Skip keeps the user's file, Replace overwrites it with real FLAC, and Keep both writes
        // take (1).flac beside it; each of these answers ends with an empty list. Escape starts
        // nothing and leaves the file listed.
        const Case cases[] = {
            { "Skip them",    false, false, 0 },
            { "Replace them", true,  false, 0 },
            { "Keep both",    false, true,  0 },
            { nullptr,        false, false, 1 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.button != nullptr ? c.button : "Escape");
            // Each case lists the file again, since a run that goes ahead empties the list.
            main.isInterestedInFileDrag ({ take.getFullPathName() });
            main.filesDropped ({ take.getFullPathName() }, 10, 10);
            ASSERT_TRUE (runMessageLoopUntil ([this] { return readingDone(); }));

            // A fresh folder for each case, holding a take.flac that collides with the output.
            const auto destination = folder.get().getNonexistentChildFile ("out", {});
            destination.createDirectory();
            destination.getChildFile ("take.flac").replaceWithText ("the user's own file");
            const testing_support::FolderChooserStandIn chooser (folder.get(), destination);

            children.goButton.onClick();

            auto& modal = *juce::ModalComponentManager::getInstance();
            // The question opens as a modal window, so the test waits until one is present.
            ASSERT_TRUE (runMessageLoopUntil ([&modal] { return modal.getNumModalComponents() > 0; }));
            auto* question = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0));
            ASSERT_NE (question, nullptr);
            // One question covers all the collisions and counts them, here 1 of 1.
            EXPECT_EQ (question->getDescription(), "1 of 1 files already exist in " + destination.getFileName() + ".");

            if (c.button == nullptr)
            {
                // Escape goes to the window's own key handling, as a real key press would.
                static_cast<juce::Component&> (*question).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            }
            else
            {
                // Clicks the button whose text matches the case's answer.
                for (auto* child : question->getChildren())
                {
                    if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == c.button)
                        button->triggerClick();
                }
            }

            // Even after Escape the overlay must end hidden and no modal window may remain.
            ASSERT_TRUE (runMessageLoopUntil ([this] { return ! children.overlay.isVisible(); }, 30000));
            EXPECT_EQ (modal.getNumModalComponents(), 0);
            EXPECT_EQ (filesModel->getNumFiles(), c.listedAfter);

            const auto existing = destination.getChildFile ("take.flac");
            // The file's text has changed exactly when it was replaced.
            EXPECT_EQ (existing.loadFileAsString() != "the user's own file", c.replaced);

            if (c.replaced)
            {
                EXPECT_EQ (testing_support::probe (existing).codec, "flac");
            }

            EXPECT_EQ (destination.getChildFile ("take (1).flac").existsAsFile(), c.keptBoth);
            // Keep both leaves two files in the folder; every other answer leaves one.
            EXPECT_EQ (destination.getNumberOfChildFiles (juce::File::findFilesAndDirectories), c.keptBoth ? 2 : 1);
        }
    }

    TEST_F (MainComponentTest, CancellingTheFolderChooserChangesNothing)
    {
        const auto take = writeWav ("take.wav");
        main.isInterestedInFileDrag ({ take.getFullPathName() });
        main.filesDropped ({ take.getFullPathName() }, 10, 10);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return readingDone(); }));

        const testing_support::FolderChooserStandIn chooser (folder.get(), {});
        // Called directly, not through the Go button.
        main.chooseDestinationAndConvert();

        EXPECT_TRUE (chooser.askedForAFolderTitled ("Save files to"));
        EXPECT_FALSE (children.overlay.isVisible());
        EXPECT_FALSE (converter->isConverting());
        // A current file of -1 shows that no conversion started; the file stays listed.
        EXPECT_EQ (converter->getCurrentFile(), -1);
        EXPECT_EQ (filesModel->getNumFiles(), 1);
    }

    //==============================================================================
    TEST_F (MainComponentTest, PlaysSilence)
    {
        // Both channels are filled with 0.5, so any sample the call writes stands out.
        juce::AudioBuffer<float> buffer (2, 64);

        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, 64);

        // The region starts at sample 16 and is 32 samples long, so only samples 16 to 47 must
        // become zero; those outside it keep 0.5.
        main.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 16, 32));

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < 64; ++i)
            {
                const auto inRegion = i >= 16 && i < 48;
                ASSERT_EQ (buffer.getSample (channel, i), inRegion ? 0.0f : 0.5f) << channel << ", " << i;
            }
        }
    }

    //==============================================================================
    TEST (MainComponentLifetime, ClosingWhileReadingAndConvertingEndsCleanlyAndLeavesNoPartialFile)
    {
        testing_support::TemporaryFolder folder;
        juce::WavAudioFormat wav;
        testing_support::TestSignal longSignal;
        // Two-minute files keep the run going far longer than the steps before the close take.
        longSignal.frames = (juce::int64) (120.0 * longSignal.sampleRate);
        const auto first = testing_support::writeSignal (folder["first.wav"], wav, longSignal);
        const auto second = testing_support::writeSignal (folder["second.wav"], wav, longSignal);
        const auto output = folder["out"];
        output.createDirectory();

        // Held in a unique_ptr so it can be destroyed in the middle of a run.
        auto main = std::make_unique<MainComponent>();
        // Found before any drop; the reference is valid only until main is reset.
        auto& readProgress = Children::find<PercentDone> (*main);

        main->isInterestedInFileDrag ({ first.getFullPathName() });
        main->filesDropped ({ first.getFullPathName() }, 10, 10);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! readProgress.isVisible(); }));

        {
            // Scoped pointers to the shared converter and model start a run on the first file,
            // then wait until its output file appears.
            juce::SharedResourcePointer<Converter> converter;
            juce::SharedResourcePointer<FilesModel> filesModel;
            converter->start (filesModel->getRunSources(), output, 9);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return output.getNumberOfChildFiles (juce::File::findFiles) > 0; }));
        }

        // Drops the second file while that run is still going.
        main->isInterestedInFileDrag ({ second.getFullPathName() });
        main->filesDropped ({ second.getFullPathName() }, 10, 10);
        ASSERT_TRUE (juce::SharedResourcePointer<Converter>()->isConverting());
        main.reset();

        // After the close the out folder is expected to hold nothing, not even the file that was
        // being written.
        EXPECT_EQ (output.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}
