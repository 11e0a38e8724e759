#pragma once

#include "platform/files.h"

#include <vector>

/** The hidden files outputs are written to before they are complete, and
    the ones a stopped run leaves behind.

    A temporary file is named after its output, in the same folder:
    ".NAME.HHHHHHHHHHHHHHHHHHHHHHHH.part", the output's name (or as much of
    it as fits, then "~" and a hash of the rest) and 24 hexadecimal digits
    that make it unique. Its run holds it from the moment it exists until it
    is complete (see PlatformFiles::HeldFile), so that a later run can tell
    a file left by a run that was killed, or by a machine that stopped, from
    one a run still writes, on this machine or another.
*/
namespace TemporaryFiles
{
    /** Creates and holds a new temporary file for an output; null, with the
        reason, when the folder takes no new file. */
    std::unique_ptr<PlatformFiles::HeldFile> createFor (const juce::File& output, juce::String& error);

    /** True for a name that createFor may have given, and for no other. */
    bool isTemporaryName (const juce::String& fileName);

    struct Removal
    {
        struct Failure
        {
            juce::File file;
            juce::String reason;
        };

        int removed = 0;
        std::vector<Failure> failures;   ///< the files left because they could not be removed, and why
    };

    /** Removes the temporary files in the folders that no run holds any
        longer. Files with other names, and those still held, are left as
        they are. */
    Removal removeAbandoned (const std::vector<juce::File>& folders);
}
