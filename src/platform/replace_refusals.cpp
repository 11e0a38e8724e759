/*
 * Words why a move may not replace its target, naming the target's full path, as moveReplacing
 * reports it.
 */
#include "files.h"

namespace PlatformFiles
{
    juce::String describeRefusal (Replaceable refusal, const juce::File& target)
    {
        switch (refusal)
        {
            case Replaceable::notARegularFile: return target.getFullPathName() + " is not a regular file";
            case Replaceable::readOnly:        return target.getFullPathName() + " is read-only";
            case Replaceable::yes:             break;
        }

        // Reached for yes, where nothing was refused, so the message is empty.
        return {};
    }
}
