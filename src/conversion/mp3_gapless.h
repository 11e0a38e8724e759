#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Where the music of an MP3 file starts and how long it is, as its encoder
    recorded them in the LAME tag of the file's first frame. Encoders put a
    delay of silence before the music and pad the last frame; a decoder adds
    a delay of its own. Without the tag a file of 44,100 frames decodes to
    46,080 frames with the music 1,105 frames late. */
struct Mp3GaplessInfo
{
    juce::int64 leadingFrames = 0;
    juce::int64 musicFrames = 0;

    /** The recorded positions, from the bytes of a stream's first frame, for
        a stream of audioFrames MPEG frames of samplesPerFrame sample frames
        each; nothing when the frame carries no tag that fits the stream. */
    static std::optional<Mp3GaplessInfo> read (const std::vector<juce::uint8>& firstFrame,
                                               juce::int64 audioFrames, int samplesPerFrame);
};
