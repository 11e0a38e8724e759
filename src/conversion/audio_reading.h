#pragma once

#include "source_reader.h"

/** Opens a reader of the given format on a file. On failure returns nullptr
    and says why: a missing file, a folder or another thing that is not a
    regular file, a file that cannot be opened, one the format does not
    recognise, one whose header the engine refuses, or one that is damaged.

    The format must be one of the engine's source formats (a SourceFormat).
    Its reader hands out exactly what the file holds, and fails a read that
    finds less (see SourceReader).

    A reader that will go through the whole file reads it through a buffer
    of readAheadBytes; the readers otherwise ask the file system for a few
    kilobytes at a time. A format that walks the whole file to open it gives
    up when stop is set, and nullptr is returned then. */
std::unique_ptr<SourceReader> openAudioReader (juce::AudioFormat& format,
                                               const juce::File& file,
                                               juce::String& failure,
                                               const StopRequest& stop,
                                               int readAheadBytes = 0);
