#pragma once

#include <juce_core/juce_core.h>

/** A Windows command line that the C runtime's parser, and
    CommandLineToArgvW, split back into exactly these arguments, whatever
    spaces, quotes, backslashes or characters they hold. */
juce::String makeCommandLine (const juce::StringArray& arguments);
