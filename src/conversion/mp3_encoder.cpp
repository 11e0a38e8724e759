/*
 * Encodes audio to MP3 by running an external LAME program that writes its result to a temporary
 * file. On Windows, the constructor opens a WAV writer beside that file and write() collects
 * samples into it. finish() then runs the encoder on the WAV as a child process and polls a stop
 * flag while it runs. On other platforms, the constructor starts the encoder through a process
 * helper that also holds the stop flag, and write() interleaves each block and pipes it to the
 * encoder's standard input. A failing step stores its reason in failure through fail(), after
 * which write() and finish() return false at once.
 */
#include "mp3_encoder.h"

#include "write_faults.h"

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace
{
    constexpr auto defaultEncoderPath = "tallakin/tlkConverter/lame_v3.100.exe";
    constexpr auto encoderName = "the MP3 encoder";
    // The encoder is always fed two channels, and write() reads exactly two channel pointers on
    // each call.
    constexpr int outputChannels = 2;

   #if JUCE_WINDOWS
    constexpr auto encoderOnPath = "lame.exe";
    constexpr auto searchPathSeparator = ";";
    // How long finish() waits for the child process between checks of the stop flag, so a stop is
    // noticed within about this many milliseconds.
    constexpr int encoderPollMs = 20;
   #else
    constexpr auto encoderOnPath = "lame";
    constexpr auto searchPathSeparator = ":";
   #endif

    // The LAME encoder's quality options: ten VBR qualities, then the
    // constant bit rates; the catalogue's MP3 rows name theirs by index.
    constexpr int numVbrQualities = 10;
    // Quality indices 10 to 23 select these rates in order, so index 10 gives 32 and index 23
    // gives 320.
    constexpr int constantBitRates[] = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };

    // Indices 0 to 9 give a VBR quality, so 3 gives -V 3. Higher indices give a constant rate, so
    // 12 gives --cbr -b 48. Indices outside the table are clamped, so 30 gives 320 and -1 gives
    // 32.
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
     #if JUCE_WINDOWS
      stopRequested (stopFlag)
     #else
      process (encoderName, stopFlag)
     #endif
{
    // The program is checked before anything is opened, so a missing encoder leaves failure set
    // with no WAV file or process behind.
    if (! isRunnable (program))
    {
        fail (juce::String (encoderName) + " " + program.getFullPathName() + " was not found (install LAME)");
        return;
    }

    // An unsupported bit depth is refused here, before any audio is collected.
    if (! acceptsBitsPerSample (bits))
    {
        fail (juce::String (encoderName) + " does not take " + juce::String (bits) + "-bit audio");
        return;
    }

   #if JUCE_WINDOWS
    // The WAV is named after the temporary output with .wav appended, so out.tmp collects into
    // out.tmp.wav.
    collectedAudio = temporaryFile.getSiblingFile (temporaryFile.getFileName() + ".wav");

    if (auto stream = collectedAudio.createOutputStream())
    {
        juce::WavAudioFormat wav;
        collector.reset (wav.createWriterFor (stream.get(), sampleRate, outputChannels, bits, {}, 0));

        // The writer owns the stream only once it has been created. Otherwise the unique_ptr still
        // owns the stream and deletes it at the end of this block.
        if (collector != nullptr)
            stream.release();
    }

    if (collector == nullptr)
        fail ("could not collect the audio for " + juce::String (encoderName) + " in "
              + temporaryFile.getParentDirectory().getFullPathName());
   #else
    // The input is given as "-", so the encoder reads the raw PCM that write() pipes to it. A
    // failure to start lands in failure.
    process.start (encoderArguments ("-"), failure);
   #endif
}

Mp3Encoder::~Mp3Encoder()
{
   #if JUCE_WINDOWS
    // The writer is closed before its file is deleted.
    collector.reset();
    collectedAudio.deleteFile();
   #endif
}

juce::StringArray Mp3Encoder::encoderArguments (const juce::String& input) const
{
    // The arguments stay a list with the program's full path first, so a path with spaces is still
    // one argument.
    juce::StringArray arguments { program.getFullPathName(), "--quiet" };

   #if ! JUCE_WINDOWS
    // Raw PCM has no header, so the encoder is told its layout: two
    // channels of little-endian signed integers at the source's rate.
    arguments.addArray ({ "-r", "-s", juce::String (sampleRate / 1000.0), "--bitwidth", juce::String (bitsPerSample),
                          "--signed", "--little-endian" });
   #endif

    arguments.addArray (optionsForQuality (qualityOptionIndex));
    arguments.add (input);
    // The input comes before the output path, which is the temporary file the encoder creates.
    arguments.add (temporaryFile.getFullPathName());
    return arguments;
}

bool Mp3Encoder::write (const int* const* channels, int numFrames)
{
    if (failure.isNotEmpty())
        return false;

   #if JUCE_WINDOWS
    // The cast only adds const to match the writer's signature.
    return collector->write (const_cast<const int**> (channels), numFrames)
        || fail ("could not collect the audio for " + juce::String (encoderName));
   #else
    // The block's byte count for 24-bit audio and 1000 frames is 1000 × 2 × 3 = 6000.
    const auto bytesPerSample = (size_t) bitsPerSample / 8;
    const auto numBytes = (size_t) numFrames * outputChannels * bytesPerSample;

    // The buffer only grows, so a smaller block reuses it without reallocating.
    if (numBytes > interleavedCapacity)
    {
        interleaved.malloc (numBytes);
        interleavedCapacity = numBytes;
    }

    auto* out = interleaved.get();
    // Shifting by 32 minus the depth keeps each sample's top bits at the stated width; 16-bit
    // audio shifts by 16.
    const auto shift = 32 - bitsPerSample;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        for (int channel = 0; channel < outputChannels; ++channel)
        {
            const auto sample = (juce::uint32) (channels[channel][frame] >> shift);

            // Bytes go out lowest first, matching --little-endian.
            for (size_t byte = 0; byte < bytesPerSample; ++byte)
                *out++ = (char) ((sample >> (8 * byte)) & 0xff);
        }
    }

    juce::String reason;

    if (! process.write (interleaved.get(), numBytes, reason))
        return fail (reason);

    // After each block, what the encoder has written so far is put through the write-fault check.
    return encoderOutputIsAllowed();
   #endif
}

bool Mp3Encoder::encoderOutputIsAllowed()
{
    // The encoder writes the output itself, so the test seam for write
    // faults is applied to what it has written so far.
    juce::String error;

    // A request for one byte at the current size that gets fewer than one allowed counts as a
    // write failure.
    if (WriteFaults::allowedBytes (temporaryFile.getSize(), 1, error) < 1)
        return fail ("writing failed: " + error);

    return true;
}

bool Mp3Encoder::finish()
{
    if (failure.isNotEmpty())
        return false;

    juce::String reason;

   #if JUCE_WINDOWS
    // Resetting the collector finishes the WAV file before the encoder opens it.
    collector.reset();

    juce::ChildProcess encoder;

    if (! encoder.start (encoderArguments (collectedAudio.getFullPathName()), juce::ChildProcess::wantStdErr))
        return fail (juce::String (encoderName) + " " + program.getFullPathName() + " could not be started");

    // Waiting in short slices lets a stop kill the encoder; a single wait would block until
    // encoding ended.
    while (! encoder.waitForProcessToFinish (encoderPollMs))
    {
        if (stopRequested.load())
        {
            encoder.kill();
            return fail ("stopped");
        }
    }

    if (const auto exitCode = encoder.getExitCode(); exitCode != 0)
    {
        // Only the last line of the captured output is added to the reason, after the exit code.
        const auto message = juce::StringArray::fromLines (encoder.readAllProcessOutput().trim());
        reason = juce::String (encoderName) + " failed (exit code " + juce::String ((int) exitCode) + ")";

        if (! message.isEmpty())
            reason << ": " << message[message.size() - 1];

        return fail (reason);
    }
   #else
    if (! process.finish (reason))
        return fail (reason);
   #endif

    // An encoder that exits cleanly but leaves an empty or absent file still fails here.
    if (temporaryFile.getSize() <= 0)
        return fail (juce::String (encoderName) + " wrote no file");

    return encoderOutputIsAllowed();
}

juce::File Mp3Encoder::getDefaultLocation()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile (defaultEncoderPath);
}

// On Windows, existing is enough; elsewhere the file must also be executable by this process.
bool Mp3Encoder::isRunnable (const juce::File& candidate)
{
    if (! candidate.existsAsFile())
        return false;

   #if JUCE_WINDOWS
    return true;
   #else
    return ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0;
   #endif
}

// Tries the default location first, then each absolute PATH entry in order. Relative entries are
// skipped so the result does not depend on the working folder. When nothing runs, the default
// location is returned anyway, so the constructor's not-found message names it.
juce::File Mp3Encoder::findProgram()
{
    const auto defaultLocation = getDefaultLocation();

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
