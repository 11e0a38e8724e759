#pragma once

#include "audio_formats.h"

/** One source of a run, as the list held it when the run started. */
struct RunSource
{
    juce::File file;
    int type = FileType::unknown;

    /** The folders, below the run's destination, that its output goes into. */
    juce::StringArray subfolder;
};

/** The source a file makes, its type known by its extension. */
inline RunSource makeRunSource (const AudioFormats& formats, const juce::File& file, const juce::StringArray& subfolder)
{
    return { file, formats.getFileType (file.getFullPathName()), subfolder };
}

/** What a run did with one source. */
struct RunOutcome
{
    int index = -1;
    juce::File source;
    bool converted = false;
    bool skipped = false;       ///< left alone, as its output exists
    bool stopped = false;       ///< ended by a cancel rather than by a fault of its own
    juce::File output;          ///< the output written, or the one that made the source be skipped
    juce::String failure;

    /** Why a converted file's output is not where the plan put it. */
    juce::String note;

    /** Samples of a float source beyond full scale, which the output holds
        clipped to it; the file still counts as converted. */
    juce::int64 clippedSamples = 0;

    /** The largest magnitude among them, full scale being 1. */
    float clippedPeak = 0.0f;
};
