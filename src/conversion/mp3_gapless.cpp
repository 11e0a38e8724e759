#include "mp3_gapless.h"

namespace
{
    // The decoder's own delay, which the framework's MP3 decoder has too.
    constexpr juce::int64 decoderDelayFrames = 529;
    constexpr int id3HeaderBytes = 10;
    constexpr int bytesToExamine = 4096;
    constexpr int lameTagDelayOffset = 21;
    constexpr juce::int64 largestPlausibleDelay = 4095;
    constexpr juce::int64 maxFramesPerMpegFrame = 1152;

    int syncSafe (const juce::uint8* bytes)
    {
        return (bytes[0] << 21) | (bytes[1] << 14) | (bytes[2] << 7) | bytes[3];
    }

    juce::uint32 bigEndian32 (const juce::uint8* bytes)
    {
        return ((juce::uint32) bytes[0] << 24) | ((juce::uint32) bytes[1] << 16)
             | ((juce::uint32) bytes[2] << 8) | bytes[3];
    }
}

std::optional<Mp3GaplessInfo> Mp3GaplessInfo::read (juce::InputStream& stream, juce::int64 decodedFrames)
{
    juce::uint8 header[id3HeaderBytes] {};

    if (stream.read (header, id3HeaderBytes) != id3HeaderBytes)
        return {};

    juce::int64 frameStart = 0;

    if (header[0] == 'I' && header[1] == 'D' && header[2] == '3')
    {
        const auto hasFooter = (header[5] & 0x10) != 0;
        frameStart = id3HeaderBytes + syncSafe (header + 6) + (hasFooter ? id3HeaderBytes : 0);
    }

    juce::HeapBlock<juce::uint8> bytes (bytesToExamine, true);

    if (! stream.setPosition (frameStart) || stream.read (bytes, bytesToExamine) < 64)
        return {};

    const auto* frame = bytes.get();

    if (frame[0] != 0xff || (frame[1] & 0xe0) != 0xe0 || ((frame[1] >> 1) & 3) != 1)
        return {};

    const auto isMpeg1 = ((frame[1] >> 3) & 3) == 3;
    const auto isMono = ((frame[3] >> 6) & 3) == 3;
    const auto hasCrc = (frame[1] & 1) == 0;
    const auto sideInfoBytes = isMpeg1 ? (isMono ? 17 : 32) : (isMono ? 9 : 17);
    const auto framesPerFrame = isMpeg1 ? maxFramesPerMpegFrame : maxFramesPerMpegFrame / 2;

    auto position = 4 + (hasCrc ? 2 : 0) + sideInfoBytes;
    const auto* tag = frame + position;

    if (std::memcmp (tag, "Xing", 4) != 0 && std::memcmp (tag, "Info", 4) != 0)
        return {};

    const auto flags = bigEndian32 (tag + 4);
    position += 8;

    if ((flags & 1) == 0)
        return {};

    const auto audioFrames = (juce::int64) bigEndian32 (frame + position);
    position += 4;

    if ((flags & 2) != 0) position += 4;
    if ((flags & 4) != 0) position += 100;
    if ((flags & 8) != 0) position += 4;

    if (position + lameTagDelayOffset + 3 > bytesToExamine)
        return {};

    const auto* lame = frame + position;
    const auto* delayAndPadding = lame + lameTagDelayOffset;
    const auto encoderDelay = (juce::int64) ((delayAndPadding[0] << 4) | (delayAndPadding[1] >> 4));
    const auto padding = (juce::int64) (((delayAndPadding[1] & 0x0f) << 8) | delayAndPadding[2]);

    // Only a tag that describes what the decoder delivers is trusted. The
    // framework counts 1152 frames for every MPEG frame, also for the
    // half-size frames of MPEG-2 files, though it decodes only their 576;
    // the tag's count is then the only right length.
    const auto encodedFrames = audioFrames * framesPerFrame;

    if (audioFrames * maxFramesPerMpegFrame != decodedFrames || encoderDelay > largestPlausibleDelay
        || encoderDelay + padding >= encodedFrames)
        return {};

    // With less padding than the decoder's delay, the last few frames of
    // music stay inside the decoder and cannot be delivered.
    const auto leadingFrames = encoderDelay + decoderDelayFrames;
    const auto musicFrames = juce::jmin (encodedFrames - encoderDelay - padding, encodedFrames - leadingFrames);

    return Mp3GaplessInfo { leadingFrames, musicFrames };
}

std::unique_ptr<juce::AudioFormatReader> trimToMusic (std::unique_ptr<juce::AudioFormatReader> reader,
                                                      const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return reader;

    const auto info = Mp3GaplessInfo::read (stream, reader->lengthInSamples);

    if (! info.has_value())
        return reader;

    return std::make_unique<juce::AudioSubsectionReader> (reader.release(), info->leadingFrames,
                                                          info->musicFrames, true);
}
