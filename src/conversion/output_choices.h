#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** Which of the converter's writer formats produces a row's files. */
enum class OutputWriter
{
    wav,
    aiff,
    mp3,
    ogg,
    flac
};

/** How a row derives the bits per sample of its output from the source's depth. */
enum class DepthRule
{
    fixed,       ///< always fixedBits
    upTo24       ///< the source's depth, capped at 24, and never fewer than 16
};

/** One row of the output format catalogue. */
struct OutputChoice
{
    int index;
    const char* name;
    OutputWriter writer;
    const char* extension;
    DepthRule depthRule;
    int fixedBits;
    int qualityOptionIndex;

    int getMenuItemId() const noexcept     { return firstMenuItemId + index; }
    bool needsMp3Encoder() const noexcept  { return writer == OutputWriter::mp3; }

    /** The bits per sample this row writes for a source of the given depth. */
    int getBitsPerSample (int sourceBitDepth) const noexcept;

    /** The output file for a source: its file name with this row's
        extension, in the folder or in the given subfolder of it. A part of
        the subfolder that could lead out of the folder (empty, ".", "..", or
        holding a separator) is left out. */
    juce::File getOutputFile (const juce::File& source, const juce::File& folder,
                              const juce::StringArray& subfolder = {}) const;

    static constexpr int firstMenuItemId = 100;
};

namespace OutputChoices
{
    constexpr int defaultIndex = 0;

    const std::array<OutputChoice, 13>& all() noexcept;

    /** The row at an index 0 to 12, or nullptr. */
    const OutputChoice* find (int index) noexcept;

    /** The row of a menu item id 100 to 112, or nullptr (also for 0, a dismissed menu). */
    const OutputChoice* findByMenuItemId (int menuItemId) noexcept;

    /** The row whose name is the given text, or whose index the text spells; nullptr otherwise. */
    const OutputChoice* findByNameOrIndex (const juce::String& text) noexcept;
}
