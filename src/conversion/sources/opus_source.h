#pragma once

#include "conversion/source_reader.h"

/** Ogg Opus files (voice messages, often named .ogg, and .opus), decoded by
    libopusfile at 48 kHz, as Opus always decodes. The stream's pre-skip and
    the end its last granule position marks are trimmed, so lengths are
    exact, and the output gain its header asks for is applied. A chain of
    streams converts whole when every link has the same channels; each link
    is trimmed as on its own. */
namespace OpusSource
{
    /** Opens a reader on the stream, which it takes over; nullptr with the
        reason when the file cannot be read, and the stream stays with the
        caller. A stop ends the walk over a long file's pages. */
    std::unique_ptr<SourceReader> open (std::unique_ptr<juce::InputStream>& stream, juce::String& failure,
                                        const StopRequest& stop);
}
