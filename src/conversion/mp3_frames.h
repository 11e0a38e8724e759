#pragma once

#include "stop_request.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The MPEG audio frames of an MP3 file, found by walking their headers
    from the first frame to the last.

    Tags (ID3v2 at the start or between frames, APE, Lyrics3 and ID3v1 at
    the end) and junk between frames are stepped over. The walk counts the
    frames the decoder turns into audio, so the file's length is known
    exactly whether or not it carries a frame count. A file is damaged when
    it ends inside a frame, when a frame fails its checksum or refers to
    audio data the stream does not hold, or when its frame count states more
    frames than the file holds. A file whose sample rate, layer or channels
    change, or that uses intensity stereo, is refused.
*/
struct Mp3FrameScan
{
    /** A run of frames that follow each other in the file. */
    struct Segment
    {
        juce::int64 start = 0;
        juce::int64 length = 0;
    };

    std::vector<Segment> segments;

    /** The frames that the decoder turns into audio: all but a leading
        Xing or Info frame, which only describes the stream. */
    juce::int64 audioFrames = 0;

    /** Sample frames in each MPEG frame: 384 for layer I, 1152 for layer II
        and for MPEG-1 layer III, 576 for MPEG-2 and 2.5 layer III. */
    int samplesPerFrame = 0;
    double sampleRate = 0.0;
    unsigned int channels = 0;

    /** The bytes of the first frame, which may carry the encoder's LAME tag. */
    std::vector<juce::uint8> firstFrame;
    bool firstFrameDescribesStream = false;

    /** Why the file cannot be read as it is, as the whole failure text; empty when it can. */
    juce::String failure;

    juce::int64 getSampleFrames() const noexcept { return audioFrames * samplesPerFrame; }

    /** Walks the stream's frames; a stop ends the walk with a failure. */
    static Mp3FrameScan scan (juce::InputStream& stream, const StopRequest& stop);
};
