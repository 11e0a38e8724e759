#pragma once

#include "../conversion/audio_formats.h"

/** One input file of the list, with the properties its reader reported. */
struct FileEntry
{
    explicit FileEntry (const juce::String& path) : file (path) {}

    juce::File file;
    int type = FileType::unknown;
    juce::String length;
    unsigned int bitDepth = 0;
    double sampleRate = 0.0;

    /** What the file holds, where its type does not tell ("Opus"); empty otherwise. */
    juce::String contentName;

    /** Why the file could not be read or converted; empty while nothing went wrong. */
    juce::String failure;

    /** Where below the chosen destination its output goes; empty for a loose file. */
    juce::StringArray subfolder;
};
