/*
 * Starts the program, with tlkConvertApplication as its JUCE application.
 */
#include "application.h"

START_JUCE_APPLICATION (tlkConvertApplication)
