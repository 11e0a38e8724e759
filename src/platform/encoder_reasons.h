#pragma once

#include <juce_core/juce_core.h>

/** What an encoder printed on its standard error, kept only as far as it
    can say why the encoder stopped: its end. */
class EncoderErrorOutput
{
public:
    void append (const void* data, size_t numBytes);

    const juce::MemoryBlock& getBytes() const noexcept { return kept; }

private:
    static constexpr size_t keptBytes = 4096;
    juce::MemoryBlock kept;
};

/** The reasons an encoder's failure is given with, the same on every system. */
namespace EncoderReasons
{
    /** The reason, then ": " and the last line the encoder printed, if it printed one. */
    juce::String withLastLine (const juce::String& reason, const juce::String& printed);

    /** An encoder that closed its input before it had all the audio; exitReason
        says how it ended, and is empty when it ended with success. */
    juce::String stoppedTakingAudio (const juce::String& name, const juce::String& exitReason);
}
