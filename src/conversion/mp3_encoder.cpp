#include "mp3_encoder.h"

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace
{
    constexpr auto defaultEncoderPath = "tallakin/tlkConverter/lame_v3.100.exe";

   #if JUCE_WINDOWS
    constexpr auto encoderOnPath = "lame.exe";
    constexpr auto searchPathSeparator = ";";
   #else
    constexpr auto encoderOnPath = "lame";
    constexpr auto searchPathSeparator = ":";
   #endif

    constexpr int numVbrQualities = 10;
    constexpr int constantBitRates[] = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    constexpr int encoderPollMs = 20;

    bool isRunnable (const juce::File& program)
    {
        if (! program.existsAsFile())
            return false;

       #if JUCE_WINDOWS
        return true;
       #else
        return ::access (program.getFullPathName().toRawUTF8(), X_OK) == 0;
       #endif
    }

    juce::StringArray optionsForQuality (int qualityOptionIndex)
    {
        if (qualityOptionIndex >= 0 && qualityOptionIndex < numVbrQualities)
            return { "-V", juce::String (qualityOptionIndex) };

        const auto rateIndex = juce::jlimit (0, (int) std::size (constantBitRates) - 1,
                                             qualityOptionIndex - numVbrQualities);
        return { "--cbr", "-b", juce::String (constantBitRates[rateIndex]) };
    }
}

Mp3EncoderFormat::Mp3EncoderFormat (const juce::File& program)
    : juce::AudioFormat ("MP3 file", ".mp3"),
      encoderProgram (program)
{
}

juce::File Mp3EncoderFormat::getDefaultEncoderLocation()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile (defaultEncoderPath);
}

juce::File Mp3EncoderFormat::findEncoder()
{
    const auto defaultLocation = getDefaultEncoderLocation();

    if (isRunnable (defaultLocation))
        return defaultLocation;

    const auto searchPath = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}),
                                                           searchPathSeparator, {});

    for (const auto& folder : searchPath)
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (encoderOnPath);

        if (isRunnable (candidate))
            return candidate;
    }

    return defaultLocation;
}

bool Mp3EncoderFormat::hasEncoder() const
{
    return isRunnable (encoderProgram);
}

juce::Array<int> Mp3EncoderFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mp3EncoderFormat::getPossibleBitDepths()  { return { 16, 24 }; }
bool Mp3EncoderFormat::canDoStereo()                       { return true; }
bool Mp3EncoderFormat::canDoMono()                         { return true; }
bool Mp3EncoderFormat::isCompressed()                      { return true; }

juce::StringArray Mp3EncoderFormat::getQualityOptions()
{
    juce::StringArray options;

    for (int quality = 0; quality < numVbrQualities; ++quality)
        options.add ("VBR quality " + juce::String (quality));

    for (auto rate : constantBitRates)
        options.add (juce::String (rate) + " Kb/s CBR");

    return options;
}

juce::AudioFormatReader* Mp3EncoderFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (deleteStreamIfOpeningFails)
        delete stream;

    return nullptr;
}

juce::AudioFormatWriter* Mp3EncoderFormat::createWriterFor (juce::OutputStream* stream, double sampleRate,
                                                            unsigned int numChannels, int bitsPerSample,
                                                            const juce::StringPairArray&,
                                                            int qualityOptionIndex)
{
    if (stream == nullptr || ! getPossibleBitDepths().contains (bitsPerSample) || numChannels == 0 || numChannels > 2)
        return nullptr;

    auto writer = std::make_unique<Mp3EncoderWriter> (stream, encoderProgram, optionsForQuality (qualityOptionIndex),
                                                      sampleRate, numChannels, (unsigned int) bitsPerSample);

    if (! writer->isReady())
    {
        // The caller keeps the stream when no writer can be made.
        writer->releaseStreamUnowned();
        return nullptr;
    }

    return writer.release();
}

Mp3EncoderWriter::Mp3EncoderWriter (juce::OutputStream* stream, const juce::File& program,
                                    juce::StringArray options, double rate,
                                    unsigned int channels, unsigned int bits)
    : juce::AudioFormatWriter (stream, "MP3 file", rate, channels, bits),
      encoderProgram (program),
      encoderOptions (std::move (options))
{
    if (auto wavStream = collectedAudio.getFile().createOutputStream())
    {
        juce::WavAudioFormat wav;
        wavWriter.reset (wav.createWriterFor (wavStream.get(), rate, channels, (int) bits, {}, 0));

        if (wavWriter != nullptr)
            wavStream.release();
    }
}

Mp3EncoderWriter::~Mp3EncoderWriter() = default;

bool Mp3EncoderWriter::write (const int** samples, int numSamples)
{
    return wavWriter != nullptr && wavWriter->write (samples, numSamples);
}

bool Mp3EncoderWriter::encode (const std::atomic<bool>& stopRequested, juce::String& failure)
{
    if (wavWriter == nullptr)
    {
        failure = "could not collect the audio for the MP3 encoder";
        return false;
    }

    wavWriter.reset();

    if (! isRunnable (encoderProgram))
    {
        failure = "the MP3 encoder " + encoderProgram.getFullPathName() + " was not found";
        return false;
    }

    juce::TemporaryFile encoded (".mp3");

    juce::StringArray arguments { encoderProgram.getFullPathName(), "--quiet" };
    arguments.addArray (encoderOptions);
    arguments.add (collectedAudio.getFile().getFullPathName());
    arguments.add (encoded.getFile().getFullPathName());

    juce::ChildProcess encoder;

    if (! encoder.start (arguments, juce::ChildProcess::wantStdErr))
    {
        failure = "the MP3 encoder " + encoderProgram.getFullPathName() + " could not be started";
        return false;
    }

    while (! encoder.waitForProcessToFinish (encoderPollMs))
    {
        if (stopRequested.load())
        {
            encoder.kill();
            failure = "stopped";
            return false;
        }
    }

    if (const auto exitCode = encoder.getExitCode(); exitCode != 0)
    {
        const auto message = juce::StringArray::fromLines (encoder.readAllProcessOutput().trim());
        failure = "the MP3 encoder failed (exit code " + juce::String ((int) exitCode) + ")";

        if (! message.isEmpty())
            failure << ": " << message[message.size() - 1];

        return false;
    }

    juce::FileInputStream encodedStream (encoded.getFile());

    if (! encodedStream.openedOk() || encodedStream.getTotalLength() <= 0)
    {
        failure = "the MP3 encoder wrote no file";
        return false;
    }

    const auto length = encodedStream.getTotalLength();

    if (output->writeFromInputStream (encodedStream, length) != length)
    {
        failure = "could not write the encoded MP3 data";
        return false;
    }

    return true;
}
