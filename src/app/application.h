#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application: one instance per user session, one main window. */
class tlkConvertApplication : public juce::JUCEApplication
{
public:
    tlkConvertApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void memoryWarningReceived() override;

    /** The window around the main screen: the system's own title bar, a
        fixed width and a height the user can drag. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);

        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<juce::Timer> repainter;
    std::unique_ptr<MainWindow> mainWindow;
};
