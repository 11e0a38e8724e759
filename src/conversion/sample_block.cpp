/*
 * Allocates one zeroed region for both channels, each numFrames plus numFramesAhead long, and
 * points each channel at its slice.
 */
#include "sample_block.h"

SampleBlock::SampleBlock()
{
    constexpr auto framesPerChannel = (size_t) (numFrames + numFramesAhead);
    storage.calloc ((size_t) numChannels * framesPerChannel);

    for (int channel = 0; channel < numChannels; ++channel)
        channels[(size_t) channel] = storage.get() + (size_t) channel * framesPerChannel;
}
