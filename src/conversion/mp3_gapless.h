#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

/** Where the music of an MP3 file starts and how long it is, as its encoder
    recorded them in the LAME tag of the file's first frame. Encoders put a
    delay of silence before the music and pad the last frame; a decoder adds
    a delay of its own. Without the tag a file of 44,100 frames decodes to
    46,080 frames with the music 1,105 frames late. */
struct Mp3GaplessInfo
{
    juce::int64 leadingFrames = 0;
    juce::int64 musicFrames = 0;

    /** The recorded positions for a file whose decoder delivers decodedFrames
        frames, or nothing when the file carries no usable tag. */
    static std::optional<Mp3GaplessInfo> read (juce::InputStream& stream, juce::int64 decodedFrames);
};

/** Wraps a reader of an MP3 file so that it delivers only the music. Returns
    the reader unchanged when the file carries no usable tag. */
std::unique_ptr<juce::AudioFormatReader> trimToMusic (std::unique_ptr<juce::AudioFormatReader> reader,
                                                      const juce::File& file);
