#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Opens a reader of the given format on a file. On failure returns nullptr
    and says why: a missing file, a folder, a file that cannot be opened, one
    the format does not recognise, or one that reports no usable audio. */
std::unique_ptr<juce::AudioFormatReader> openAudioReader (juce::AudioFormat& format,
                                                          const juce::File& file,
                                                          juce::String& failure);
