#pragma once

#include <juce_core/juce_core.h>

/** Why work that threw failed, in words for a file's failure: call it in a
    catch (...) block. A hostile header can make a reader ask for more memory
    than there is; that, and anything else a library throws, fails the one
    file rather than ending the program. */
juce::String describeCaughtException();
