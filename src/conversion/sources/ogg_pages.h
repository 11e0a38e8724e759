#pragma once

#include "conversion/source_reader.h"

/** The pages of an Ogg file, looked at as a container, whatever codec its
    packets hold. */
namespace OggPages
{
    /** What a walk over the pages of a file found. */
    struct PageWalk
    {
        int streams = 0;
        bool lastPageEndsStream = false;
        bool endsInsidePage = false;
        bool stopped = false;
    };

    /** Walks a file's whole pages in order, over whatever lies between them;
        a stop is looked for at every page. */
    PageWalk walk (juce::InputStream& stream, const StopRequest& stop);

    /** Why a stream of the given length that the walk found is not whole: it
        ends inside a page, or before the page that ends its stream; an empty
        text when it is whole. */
    juce::String whyIncomplete (const PageWalk& walk, juce::int64 lengthInFrames, double sampleRate);

    /** The codec of the first stream, told by its first packet. */
    enum class Codec
    {
        none,
        vorbis,
        opus,
        flac
    };

    Codec firstStreamCodec (juce::InputStream& stream);
}
