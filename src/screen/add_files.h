#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The veil shown over the whole screen while files are dragged over the
    window: a plus icon with "Add files" when the drag holds something the
    program can convert, else a barred circle with "Not supported". Its owner
    decides when it shows and sets supported; the panel only paints. */
class AddFiles : public juce::Component
{
public:
    AddFiles();

    void paint (juce::Graphics&) override;

    bool supported = false;

private:
    std::unique_ptr<juce::Drawable> addIcon;
    std::unique_ptr<juce::Drawable> notSupportedIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AddFiles)
};
