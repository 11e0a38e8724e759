#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Opens a reader of the given format on a file. On failure returns nullptr
    and says why: a missing file, a folder, a file that cannot be opened, one
    the format does not recognise, or one that reports no usable audio.

    An MP3 reader delivers only the music, without the encoder's delay and
    padding, when the file's LAME tag records them.

    A reader that will go through the whole file reads it through a buffer
    of readAheadBytes; the framework's readers otherwise ask the file system
    for a few kilobytes at a time. */
std::unique_ptr<juce::AudioFormatReader> openAudioReader (juce::AudioFormat& format,
                                                          const juce::File& file,
                                                          juce::String& failure,
                                                          int readAheadBytes = 0);
