#include "main_component.h"

#include "../kit/colours.h"
#include "../kit/fonts.h"
#include "../kit/screen_report.h"
#include "existing_outputs_question.h"

#include <BinaryData.h>

namespace
{
    constexpr int screenWidth = 414;
    constexpr int screenHeight = 600;

    constexpr int headerHeight = 110;
    constexpr int controlRowHeight = 30;
    constexpr int gapBelowControlRow = 3;
    constexpr int readProgressWidth = 30;
    constexpr int readProgressInset = 3;
    constexpr int goButtonWidth = 90;
    constexpr int goButtonInset = 2;

    constexpr int logoX = 10;
    constexpr int logoY = -35;
    constexpr int logoMargin = 2 * logoX;

    constexpr int ruleY = 107;
    constexpr int panelTop = ruleY + 1;
    constexpr float panelOpacity = 0.42f;

    constexpr const char* titleText = "converter";
    constexpr float titlePointHeight = 28.0f;
    const juce::Rectangle<int> titleArea { 180, 64, 200, 30 };

    constexpr const char* destinationTitle = "Save files to";

    // The drop test is deliberately looser than the files model's: a path
    // passes if an extension appears anywhere in it, so the panel promises
    // "Add files" for anything that might be audio and the model has the
    // final word on each path.
    bool anyPathMatches (const juce::StringArray& paths, const juce::StringArray& extensions)
    {
        for (const auto& extension : extensions)
            for (const auto& path : paths)
                if (extension.isEmpty() || path.indexOf (extension) >= 0)
                    return true;

        return false;
    }

    bool anyPathIsAFolder (const juce::StringArray& paths)
    {
        return std::any_of (paths.begin(), paths.end(), [] (const juce::String& path) { return juce::File (path).isDirectory(); });
    }

    constexpr int listingPollIntervalMs = 40;
}

MainComponent::MainComponent()
{
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
    tooltipWindow->setOpaque (false);

    logo = juce::ImageFileFormat::loadFrom (BinaryData::logo_png, BinaryData::logo_pngSize);

    outputFormat.mp3Available = converter->hasMp3Encoder();
    addAndMakeVisible (outputFormat);
    addAndMakeVisible (goButton);
    addChildComponent (readProgress);
    addChildComponent (filesList);

    goButton.onClick = [this] { chooseDestinationAndConvert(); };

    // Converted entries leave the list only when a run was completed; a
    // cancelled one keeps them all, with the reasons of those that failed.
    overlay.onRunOver = [this] { filesModel->applyRunOutcomes (converter->getRunOutcomes(), ! converter->wasCancelled()); };

    // An empty list counts as fully read, so the ring never waits on 0 / 0.
    readProgress.getProgress = [this] { return filesModel->getReadFraction(); };

    addChildComponent (addFilesPanel);
    addChildComponent (overlay);

    setSize (screenWidth, screenHeight);

    // Without a sound device the screen works the same; there is nothing to tell the user.
    setAudioChannels (0, 2);
}

MainComponent::~MainComponent()
{
    stopTimer();
    shutdownAudio();

    // The look and feel goes with this component; nothing may keep using it.
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.fillAll (tlk::colours::background);

    if (logo.isValid())
    {
        const auto logoWidth = width - logoMargin;
        const auto logoHeight = (int) ((float) logo.getHeight() / (float) logo.getWidth() * (float) logoWidth);
        g.drawImage (logo, logoX, logoY, logoWidth, logoHeight, 0, 0, logo.getWidth(), logo.getHeight());
    }

    g.setColour (juce::Colours::black);
    g.setOpacity (panelOpacity);
    g.fillRect (0, panelTop, width, height - panelTop);

    g.setColour (tlk::colours::text);
    g.setFont (tlk::semiBoldFont.withPointHeight (titlePointHeight));
    g.drawText (titleText, titleArea, juce::Justification::topLeft, true);

    g.fillRect (0, ruleY, width, 1);
}

void MainComponent::resized()
{
    auto area = getLocalBounds();

    addFilesPanel.setBounds (area);
    overlay.setBounds (area);

    area.removeFromTop (headerHeight);

    auto controlRow = area.removeFromTop (controlRowHeight);
    readProgress.setBounds (controlRow.removeFromLeft (readProgressWidth).reduced (readProgressInset));
    goButton.setBounds (controlRow.removeFromRight (goButtonWidth).reduced (goButtonInset));
    outputFormat.setBounds (controlRow);

    area.removeFromTop (gapBelowControlRow);
    filesList.setBounds (area);
}

void MainComponent::prepareToPlay (int, double)
{
}

void MainComponent::releaseResources()
{
}

void MainComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    bufferToFill.clearActiveBufferRegion();
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray& paths)
{
    addFilesPanel.supported = anyPathMatches (paths, converter->allExtensions) || anyPathIsAFolder (paths);

    // Every drag is taken so that the panel can say "Not supported" too.
    return true;
}

void MainComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    if (! converter->isConverting())
        addFilesPanel.setVisible (true);
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    addFilesPanel.setVisible (false);
}

void MainComponent::filesDropped (const juce::StringArray& paths, int, int)
{
    addFilesPanel.setVisible (false);

    if (! addFilesPanel.supported || converter->isConverting())
        return;

    filesList.setVisible (true);
    filesModel->addFiles (paths);

    readProgress.setVisible (true);
    readProgress.startTimer (PercentDone::pollIntervalMs);
}

void MainComponent::chooseDestinationAndConvert()
{
    juce::FileChooser chooser (destinationTitle, {}, {}, true);
    const auto chosen = chooser.showDialog (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                            nullptr);
    tlk::reportScreenState ("chooser closed");

    if (! chosen)
        return;

    stopCheck();
    runDestination = chooser.getResult();
    runFormatIndex = outputFormat.formatIndex;
    converter->prepare();

    overlay.setVisible (true);
    overlay.startTimer (ConvertOverlay::pollIntervalMs);

    startRunOnceListed();
}

void MainComponent::startRunOnceListed()
{
    // A Cancel while the folders were being listed ends the prepared run.
    if (! converter->isPrepared())
    {
        stopCheck();
        pollAgain (false);
        return;
    }

    if (filesModel->isListing())
    {
        pollAgain (true);
        return;
    }

    // Outputs that exist already are looked for off the message thread: the
    // window goes on while thousands of names are checked.
    if (existingCheck == nullptr)
        existingCheck = std::make_unique<ExistingOutputsCheck> (filesModel->getRunSources(), runFormatIndex, runDestination);

    if (! existingCheck->isDone())
    {
        pollAgain (true);
        return;
    }

    pollAgain (false);
    const auto numExisting = existingCheck->getNumExisting();
    runSources = std::move (existingCheck->getSources());
    leaveOutOfRun (existingCheck->getLeftOut(), existingCheck->getNotes());
    existingCheck.reset();

    if (numExisting == 0)
    {
        converter->start (std::move (runSources), runDestination, runFormatIndex);
        return;
    }

    juce::Component::SafePointer<MainComponent> self (this);

    ExistingOutputsQuestion::ask (numExisting, (int) runSources.size(), runDestination, *this,
                                  [self] (std::optional<ExistingOutputs> answer)
                                  {
                                      if (self == nullptr || ! self->converter->isPrepared())
                                          return;

                                      if (answer.has_value())
                                          self->converter->start (std::move (self->runSources), self->runDestination,
                                                                  self->runFormatIndex, *answer);
                                      else
                                          self->converter->cancel();
                                  });
}

void MainComponent::leaveOutOfRun (const std::vector<RunSource>& leftOut, const juce::StringArray& notes)
{
    // They stay listed, with the reason in their tooltips.
    std::vector<RunOutcome> outcomes;

    for (const auto& source : leftOut)
    {
        RunOutcome outcome;
        outcome.source = source.file;
        outcome.failure = notes.joinIntoString ("\n");
        outcomes.push_back (outcome);
    }

    if (! outcomes.empty())
        filesModel->applyRunOutcomes (outcomes, false);
}

void MainComponent::stopCheck()
{
    // A check held up by a slow folder ends at its next look-up; the window
    // does not wait for it.
    if (existingCheck != nullptr)
    {
        existingCheck->requestStop();
        stoppedChecks.push_back (std::move (existingCheck));
    }
}

void MainComponent::pollAgain (bool waitingForTheRun)
{
    // Stopped checks are let go of only once they have ended, so that
    // nothing on the message thread ever waits for one.
    stoppedChecks.erase (std::remove_if (stoppedChecks.begin(), stoppedChecks.end(),
                                         [] (const auto& check) { return check->isDone(); }),
                         stoppedChecks.end());

    if (waitingForTheRun || ! stoppedChecks.empty())
        startTimer (listingPollIntervalMs);
    else
        stopTimer();
}

void MainComponent::timerCallback()
{
    startRunOnceListed();
}
