/*
 * Makes an MP3 by running an external encoder program that takes raw PCM on its standard input and
 * writes the temporary output file itself. The constructor checks that the program can run and
 * takes the bit depth, then starts the process with arguments built from the rate, depth and
 * quality index. Any failure is kept, and every later write or finish returns false at once. write
 * packs each block into interleaved little-endian bytes and pipes them through; finish ends the
 * process and checks that a file came out.
 */
#include "mp3_encoder.h"

#include "platform/files.h"
#include "conversion/write_faults.h"

namespace
{
    constexpr auto defaultEncoderPath = "tallakin/tlkConverter/lame_v3.100.exe";
    constexpr auto encoderName = "the MP3 encoder";
    constexpr auto encoderProgramName = "lame";
    constexpr int outputChannels = 2;

    // The LAME encoder's quality options: ten VBR qualities, then the
    // constant bit rates; the catalogue's MP3 rows name theirs by index.
    constexpr int numVbrQualities = 10;
    constexpr int constantBitRates[] = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };

    // Indices 0 to 9 become "-V n"; from 10 up they count through the constant rates, so 12 gives
    // 48 kbps; anything past the table clamps to its ends, 30 giving 320 and a negative index 32.
    juce::StringArray optionsForQuality (int qualityOptionIndex)
    {
        if (qualityOptionIndex >= 0 && qualityOptionIndex < numVbrQualities)
            return { "-V", juce::String (qualityOptionIndex) };

        const auto rateIndex = juce::jlimit (0, (int) std::size (constantBitRates) - 1,
                                             qualityOptionIndex - numVbrQualities);
        return { "--cbr", "-b", juce::String (constantBitRates[rateIndex]) };
    }
}

Mp3Encoder::Mp3Encoder (const juce::File& encoderProgram, const juce::File& temporary, double rate,
                        int bits, int quality, const std::atomic<bool>& stopFlag)
    : program (encoderProgram),
      temporaryFile (temporary),
      sampleRate (rate),
      bitsPerSample (bits),
      qualityOptionIndex (quality),
      process (encoderName, stopFlag)
{
    if (! isRunnable (program))
    {
        fail (juce::String (encoderName) + " " + program.getFullPathName() + " was not found (install LAME)");
        return;
    }

    if (! acceptsBitsPerSample (bits))
    {
        fail (juce::String (encoderName) + " does not take " + juce::String (bits) + "-bit audio");
        return;
    }

    // start is given failure, so whatever it reports there stops every later write and finish at
    // their first check.
    process.start (encoderArguments(), failure);
}

Mp3Encoder::~Mp3Encoder() = default;

juce::StringArray Mp3Encoder::encoderArguments() const
{
    juce::StringArray arguments { program.getFullPathName(), "--quiet" };

    // Raw PCM has no header, so the encoder is told its layout: two
    // channels of little-endian signed integers at the source's rate.
    arguments.addArray ({ "-r", "-s", juce::String (sampleRate / 1000.0), "--bitwidth", juce::String (bitsPerSample),
                          "--signed", "--little-endian" });

    arguments.addArray (optionsForQuality (qualityOptionIndex));
    // "-" makes the encoder read standard input; the temporary file follows as its output.
    arguments.add ("-");
    arguments.add (PlatformFiles::pathForProgram (temporaryFile));
    return arguments;
}

bool Mp3Encoder::write (const int* const* channels, int numFrames)
{
    if (failure.isNotEmpty())
        return false;

    // Only 16 or 24 bits get past the constructor, so this is 2 or 3 bytes.
    const auto bytesPerSample = (size_t) bitsPerSample / 8;
    const auto numBytes = (size_t) numFrames * outputChannels * bytesPerSample;

    // The buffer only grows and is reused by later blocks.
    if (numBytes > interleavedCapacity)
    {
        interleaved.malloc (numBytes);
        interleavedCapacity = numBytes;
    }

    auto* out = interleaved.get();
    // Samples sit in the top bits of each int: at 24 bits, 0x12345600 shifts right by 8 to
    // 0x123456, sent as 56 34 12.
    const auto shift = 32 - bitsPerSample;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        // Exactly two channels are read, so channels must hold two.
        for (int channel = 0; channel < outputChannels; ++channel)
        {
            const auto sample = (juce::uint32) (channels[channel][frame] >> shift);

            for (size_t byte = 0; byte < bytesPerSample; ++byte)
                *out++ = (char) ((sample >> (8 * byte)) & 0xff);
        }
    }

    juce::String reason;

    if (! process.write (interleaved.get(), numBytes, reason))
        return fail (reason);

    // Checked after every write, because the encoder writes the file on its own and may have added
    // to it since the last block.
    return encoderOutputIsAllowed();
}

bool Mp3Encoder::encoderOutputIsAllowed()
{
    // The encoder writes the output itself, so the test seam for write
    // faults is applied to what it has written so far.
    juce::String error;

    if (WriteFaults::allowedBytes (temporaryFile.getSize(), 1, error) < 1)
        return fail ("writing failed: " + error);

    return true;
}

bool Mp3Encoder::finish()
{
    if (failure.isNotEmpty())
        return false;

    juce::String reason;

    if (! process.finish (reason))
        return fail (reason);

    // A missing or empty file fails even when the process ended well.
    if (temporaryFile.getSize() <= 0)
        return fail (juce::String (encoderName) + " wrote no file");

    return encoderOutputIsAllowed();
}

juce::File Mp3Encoder::getDefaultLocation()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile (defaultEncoderPath);
}

bool Mp3Encoder::isRunnable (const juce::File& candidate)
{
    return PlatformFiles::isRunnable (candidate);
}

juce::File Mp3Encoder::findProgram()
{
    const auto defaultLocation = getDefaultLocation();
    const auto besideThisProgram = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                       .getSiblingFile (PlatformFiles::programFileName (encoderProgramName));

    // The first runnable one wins, in the order the header gives.
    for (const auto& candidate : { defaultLocation, besideThisProgram, PlatformFiles::findOnSearchPath (encoderProgramName) })
        if (isRunnable (candidate))
            return candidate;

    // Even not runnable, the default is returned so that the constructor's error names that path.
    return defaultLocation;
}
