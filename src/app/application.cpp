#include "application.h"

#include "../kit/screen_report.h"
#include "../screen/main_component.h"
#include "platform/window.h"

#include <BinaryData.h>

namespace
{
    constexpr const char* applicationName = "tlkConverter";
    // The project's version, which CMake hands every target.
    constexpr const char* applicationVersion = JUCE_APPLICATION_VERSION_STRING;

    constexpr int windowWidth = 414;
    constexpr int minimumWindowHeight = 400;

    int tallestWorkAreaHeight()
    {
        int tallest = 0;

        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            tallest = juce::jmax (tallest, display.userArea.getHeight());

        return tallest;
    }
}

const juce::String tlkConvertApplication::getApplicationName()
{
    return applicationName;
}

const juce::String tlkConvertApplication::getApplicationVersion()
{
    return applicationVersion;
}

bool tlkConvertApplication::moreThanOneInstanceAllowed()
{
    return false;
}

void tlkConvertApplication::initialise (const juce::String&)
{
    repainter = PlatformWindow::makeRepainterIfNeeded();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void tlkConvertApplication::shutdown()
{
    mainWindow = nullptr;
    repainter = nullptr;
}

void tlkConvertApplication::anotherInstanceStarted (const juce::String&)
{
}

void tlkConvertApplication::systemRequestedQuit()
{
    quit();
}

void tlkConvertApplication::memoryWarningReceived()
{
}

// The background colour is taken from the framework's look before the main
// screen installs the application's own; it only shows until the content
// has painted.
tlkConvertApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);

    // The content is 414 wide and at least 400 high; the window, whatever
    // counts of it, fits the tallest display's work area.
    const auto frame = getPeer() != nullptr ? PlatformWindow::frameCountedInSizeLimits (*getPeer()) : juce::BorderSize<int>();
    setResizeLimits (windowWidth + frame.getLeftAndRight(), minimumWindowHeight + frame.getTopAndBottom(),
                     windowWidth + frame.getLeftAndRight(), tallestWorkAreaHeight());
    centreWithSize (getWidth(), getHeight());

    // Each change above may have replaced the native window, so the icon goes
    // onto the final one.
    if (auto* peer = getPeer())
        peer->setIcon (juce::ImageCache::getFromMemory (BinaryData::icon_png, BinaryData::icon_pngSize));

    setVisible (true);

    // The framework may replace the native window while it is set up; this
    // one is the window the program keeps.
    if (auto* peer = getPeer())
        tlk::reportScreenState ("window " + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle()));
}

void tlkConvertApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
