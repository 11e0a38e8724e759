/*
 * Reads the encoder delay and padding stored after a Xing or Info tag in the first frame's bytes.
 * It turns them into how many decoded sample frames to drop at the start and how many to keep. The
 * tag is used only when its frame count equals the walked count and its values fit the stream;
 * otherwise nothing is returned.
 */
#include "mp3_gapless.h"

#include <cstring>

namespace
{
    // The decoder's own delay, which the framework's MP3 decoder has too.
    constexpr juce::int64 decoderDelayFrames = 529;
    constexpr int lameTagDelayOffset = 21;
    constexpr juce::int64 largestPlausibleDelay = 4095;

    juce::uint32 bigEndian32 (const juce::uint8* bytes)
    {
        return ((juce::uint32) bytes[0] << 24) | ((juce::uint32) bytes[1] << 16)
             | ((juce::uint32) bytes[2] << 8) | bytes[3];
    }
}

std::optional<Mp3GaplessInfo> Mp3GaplessInfo::read (const std::vector<juce::uint8>& firstFrame,
                                                    juce::int64 audioFrames, int samplesPerFrame)
{
    const auto size = (int) firstFrame.size();

    // Sixty-four bytes cover the header, the longest side information and the tag's name, flags
    // and count, which are read before the later bounds check.
    if (size < 64)
        return {};

    const auto* frame = firstFrame.data();

    // Layer bits 01 means layer III only.
    if (frame[0] != 0xff || (frame[1] & 0xe0) != 0xe0 || ((frame[1] >> 1) & 3) != 1)
        return {};

    const auto isMpeg1 = ((frame[1] >> 3) & 3) == 3;
    const auto isMono = ((frame[3] >> 6) & 3) == 3;
    const auto sideInfoBytes = isMpeg1 ? (isMono ? 17 : 32) : (isMono ? 9 : 17);

    auto position = 4 + sideInfoBytes;
    const auto* tag = frame + position;

    if (std::memcmp (tag, "Xing", 4) != 0 && std::memcmp (tag, "Info", 4) != 0)
        return {};

    const auto flags = bigEndian32 (tag + 4);
    position += 8;

    if ((flags & 1) == 0)
        return {};

    const auto taggedFrames = (juce::int64) bigEndian32 (frame + position);
    position += 4;

    // Optional fields set by flags 2, 4 and 8 add 4, 100 and 4 bytes before the delay and padding.
    if ((flags & 2) != 0) position += 4;
    if ((flags & 4) != 0) position += 100;
    if ((flags & 8) != 0) position += 4;

    if (position + lameTagDelayOffset + 3 > size)
        return {};

    const auto* delayAndPadding = frame + position + lameTagDelayOffset;
    // Two 12-bit values share three bytes, so 02 41 0C gives a delay of 36 and padding of 268.
    const auto encoderDelay = (juce::int64) ((delayAndPadding[0] << 4) | (delayAndPadding[1] >> 4));
    const auto padding = (juce::int64) (((delayAndPadding[1] & 0x0f) << 8) | delayAndPadding[2]);

    // Only a tag that describes the stream as it is is trusted.
    const auto encodedFrames = audioFrames * samplesPerFrame;

    // The delay plus padding must leave at least one encoded sample frame.
    if (taggedFrames != audioFrames || encoderDelay > largestPlausibleDelay || encoderDelay + padding >= encodedFrames)
        return {};

    // With less padding than the decoder's delay, the last few frames of
    // music stay inside the decoder and cannot be delivered.
    const auto leadingFrames = encoderDelay + decoderDelayFrames;
    // With 100 frames of 1152, a delay of 576 and padding of 100, the lead is 1105 and music is
    // min(114524, 114095) = 114095.
    const auto musicFrames = juce::jmin (encodedFrames - encoderDelay - padding, encodedFrames - leadingFrames);

    if (musicFrames <= 0)
        return {};

    return Mp3GaplessInfo { leadingFrames, musicFrames };
}
