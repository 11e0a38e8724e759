#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** File paths whose bytes are not all UTF-8.

    File names on Linux are bytes, and names from old archives are often
    Latin-1 ("caf\xe9.wav"). The framework's text class stores such bytes but
    walks them inconsistently, so a path in that state loses its extension or
    its name on the way through the program.

    Every path that comes from the system (a command-line argument, a drop)
    goes through fromSystem first: each byte that is not part of valid UTF-8
    becomes an escape character, U+DC80 to U+DCFF, which every text operation
    keeps, and which toSystem turns back into the same byte when the file is
    opened. Valid UTF-8 passes unchanged.
*/
namespace NativePath
{
    /** The text for a path given as the system's bytes. */
    juce::String fromSystem (const char* bytes);

    /** The text for a path the framework made from the system's bytes without checking them. */
    juce::String fromSystem (const juce::String& received);

    /** The system's bytes for a path text. */
    std::string toSystem (const juce::String& path);

    /** True when the text holds escaped bytes. */
    bool hasEscapes (const juce::String& text);

    /** The text with each escaped byte read as Latin-1, which is what names
        from old archives mostly are: a name to write a new file under. */
    juce::String cleaned (const juce::String& text);

    /** The text with each escaped byte shown as the replacement character
        U+FFFD, as file managers show such names. */
    juce::String forDisplay (const juce::String& text);
}
