#include "sample_block.h"

SampleBlock::SampleBlock()
{
    storage.calloc ((size_t) numChannels * (size_t) numFrames);

    for (int channel = 0; channel < numChannels; ++channel)
        channels[(size_t) channel] = storage.get() + (size_t) channel * (size_t) numFrames;
}
