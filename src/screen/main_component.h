#pragma once

#include "add_files.h"
#include "convert_overlay.h"
#include "go_button.h"
#include "percent_done.h"
#include "../catalogue/file_table.h"
#include "../catalogue/files_model.h"
#include "../conversion/converter.h"
#include "../conversion/existing_outputs_check.h"
#include "../conversion/output_format.h"
#include "../kit/look_and_feel.h"

#include <juce_audio_utils/juce_audio_utils.h>

/** The application's one screen: the header with the logo, the control row
    (reading ring, output format, convert button), the file table, and the
    panels shown while files are dragged over the window and while a
    conversion runs. It takes dropped files into the files model, starts
    conversions, and keeps the default audio output open and silent while it
    exists. */
class MainComponent : public juce::AudioAppComponent,
                      public juce::FileDragAndDropTarget,
                      private juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

    bool isInterestedInFileDrag (const juce::StringArray& paths) override;
    void fileDragEnter (const juce::StringArray& paths, int x, int y) override;
    void fileDragExit (const juce::StringArray& paths) override;
    void filesDropped (const juce::StringArray& paths, int x, int y) override;

    /** Asks for a destination folder and, if one is confirmed, converts the
        listed files into it in the chosen format, once every dropped folder
        has been listed. When planned outputs exist there already, it asks
        once what to do with them first (see ExistingOutputsQuestion). */
    void chooseDestinationAndConvert();

private:
    void timerCallback() override;

    /** Starts the prepared run once the list is complete and the outputs that
        exist have been looked for (and asked about), looking again later
        until then. */
    void startRunOnceListed();

    /** Keeps the files inside the destination out of the run, and says why in the list. */
    void leaveOutOfRun (const std::vector<RunSource>& leftOut, const juce::StringArray& notes);

    /** Lets a check go that the run no longer waits for. */
    void stopCheck();

    /** Looks again later while the run waits for its list or its check, or a
        stopped check has not ended yet. */
    void pollAgain (bool waitingForTheRun);

    juce::File runDestination;
    int runFormatIndex = 0;
    std::vector<RunSource> runSources;
    std::unique_ptr<ExistingOutputsCheck> existingCheck;
    std::vector<std::unique_ptr<ExistingOutputsCheck>> stoppedChecks;

    juce::Image logo;
    OutputFormat outputFormat;
    AddFiles addFilesPanel;
    FilesList filesList;
    GoButton goButton;
    PercentDone readProgress;
    ConvertOverlay overlay;
    tlk::TLKLaF lookAndFeel;
    juce::SharedResourcePointer<Converter> converter;
    juce::SharedResourcePointer<FilesModel> filesModel;
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
