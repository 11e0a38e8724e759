#pragma once

#include <juce_core/juce_core.h>

#include <windows.h>

/** The system's own words for a Windows error code, without the closing
    full stop, so that they read as the rest of a reason: "Access is denied". */
juce::String describeSystemError (DWORD code);
