#pragma once

#include <juce_core/juce_core.h>

/** Opens a source file for reading, or says why it cannot be read.

    Only a regular file is read. A folder, a named pipe, a device (such as
    /dev/zero under a name ending in .wav) or a socket is refused without a
    byte being read from it: opening a pipe would wait for a writer, and a
    device never ends. The file is found by the bytes of its path (see
    NativePath), so names that are not UTF-8 open too.
*/
std::unique_ptr<juce::InputStream> openSourceFile (const juce::File& file, juce::String& failure);

/** The size of a source file in bytes, found by the bytes of its path; 0
    when there is no such file. */
juce::int64 getSourceFileSize (const juce::File& file);
