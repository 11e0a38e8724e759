#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct OutputChoice;

/** The output format selector: "Convert to:", the name of the chosen row of
    the output catalogue and a small arrow; a left click opens a menu of the
    rows with the chosen one ticked. It only keeps the chosen index. */
class OutputFormat : public juce::Component
{
public:
    OutputFormat();
    ~OutputFormat() override;

    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    /** The menu of the rows on offer, each with id 100 + its index. */
    juce::PopupMenu createMenu() const;

    /** Takes the menu's result as the choice when it names a row, repaints,
        and re-arms the selector a little later. */
    void menuClosed (int result);

    /** How long after its menu has closed the selector ignores clicks. */
    static constexpr int rearmDelayMs = 150;

    bool mp3Available = false;
    int formatIndex = 0;
    bool menuShowing = false;
    int clickableWidth = 1000;

private:
    bool isOffered (const OutputChoice&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputFormat)
};
