/*
 * Keeps only the tail of what an encoder printed on its standard error, and builds the failure
 * texts EncoderProcess reports from that tail.
 */
#include "encoder_reasons.h"

void EncoderErrorOutput::append (const void* data, size_t numBytes)
{
    kept.append (data, numBytes);

    // Only the last 4096 bytes survive. Appending 5000 bytes at once drops the first 904.
    if (kept.getSize() > keptBytes)
        kept.removeSection (0, kept.getSize() - keptBytes);
}

namespace EncoderReasons
{
    juce::String withLastLine (const juce::String& reason, const juce::String& printed)
    {
        const auto lines = juce::StringArray::fromLines (printed.trim());

        // Output that is empty or only whitespace leaves the reason without a suffix.
        if (lines.isEmpty() || lines[lines.size() - 1].isEmpty())
            return reason;

        return reason + ": " + lines[lines.size() - 1].trim();
    }

    juce::String stoppedTakingAudio (const juce::String& name, const juce::String& exitReason)
    {
        return name + " stopped taking audio before the end: "
             + (exitReason.isNotEmpty() ? exitReason : juce::String ("it ended with success"));
    }
}
