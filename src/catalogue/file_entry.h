#pragma once

#include <juce_core/juce_core.h>

/** The code of a readable input format; it chooses the reader of an entry. */
namespace FileType
{
    enum : int
    {
        unknown = -1,
        wav = 0,
        aiff = 1,
        flac = 2,
        mp3 = 3,
        ogg = 4
    };
}

/** One input file of the list, with the properties its reader reported. */
struct FileEntry
{
    explicit FileEntry (const juce::String& path) : file (path) {}

    juce::File file;
    int type = FileType::unknown;
    juce::String length;
    unsigned int bitDepth = 0;
    double sampleRate = 0.0;

    /** Why the file could not be read or converted; empty while nothing went wrong. */
    juce::String failure;
};
