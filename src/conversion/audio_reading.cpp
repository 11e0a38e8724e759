#include "audio_reading.h"

#include "mp3_gapless.h"

std::unique_ptr<juce::AudioFormatReader> openAudioReader (juce::AudioFormat& format,
                                                          const juce::File& file,
                                                          juce::String& failure,
                                                          int readAheadBytes)
{
    if (file.isDirectory())
    {
        failure = "it is a folder, not a file";
        return {};
    }

    if (! file.existsAsFile())
    {
        failure = "the file does not exist";
        return {};
    }

    std::unique_ptr<juce::InputStream> input = file.createInputStream();

    if (input == nullptr)
    {
        failure = "the file cannot be opened for reading";
        return {};
    }

    if (readAheadBytes > 0)
        input = std::make_unique<juce::BufferedInputStream> (input.release(), readAheadBytes, true);

    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (input.release(), true));

    if (reader == nullptr)
    {
        failure = "not a readable " + format.getFormatName().upToFirstOccurrenceOf (" ", false, false)
                  + " file, or damaged";
        return {};
    }

    if (dynamic_cast<juce::MP3AudioFormat*> (&format) != nullptr)
        reader = trimToMusic (std::move (reader), file);

    if (reader->sampleRate <= 0.0 || reader->numChannels == 0 || reader->lengthInSamples < 0)
    {
        failure = "the file reports no usable sample rate, channels or length";
        return {};
    }

    return reader;
}
