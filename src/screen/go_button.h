#pragma once

#include "catalogue/files_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The "Convert" button: green while there are files, dim while the list is
    empty. A left-button release runs onClick. */
class GoButton : public juce::Component
{
public:
    GoButton();
    ~GoButton() override = default;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onClick;

private:
    juce::SharedResourcePointer<FilesModel> filesModel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GoButton)
};
