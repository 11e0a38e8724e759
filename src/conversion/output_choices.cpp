#include "output_choices.h"

#include "platform/native_path.h"

namespace
{
    constexpr int noFixedBits = 0;

    // Quality option indices of the writer formats: the LAME encoder's list
    // holds ten VBR qualities before its constant rates (index 18 = 128 kbit/s,
    // 20 = 192, 23 = 320); the Vorbis writer's index i is VBR quality i x 0.1;
    // the FLAC writer's index is the compression level. The Vorbis writer
    // turns the samples it is given back into floats, so it takes 32 bits
    // whatever the source's depth: decoded floats reach the encoder without
    // being rounded to the few bits a lossy source claims.
    const std::array<OutputChoice, 13> choices {{
        { 0,  "16 bit WAV",              OutputWriter::wav,  "wav",  DepthRule::fixed,  16,          0 },
        { 1,  "24 bit WAV",              OutputWriter::wav,  "wav",  DepthRule::fixed,  24,          0 },
        { 2,  "16 bit AIFF",             OutputWriter::aiff, "aiff", DepthRule::fixed,  16,          0 },
        { 3,  "24 bit AIFF",             OutputWriter::aiff, "aiff", DepthRule::fixed,  24,          0 },
        { 4,  "128kbps MP3",             OutputWriter::mp3,  "mp3",  DepthRule::upTo24, noFixedBits, 18 },
        { 5,  "192kbps MP3",             OutputWriter::mp3,  "mp3",  DepthRule::upTo24, noFixedBits, 20 },
        { 6,  "320kbps MP3",             OutputWriter::mp3,  "mp3",  DepthRule::upTo24, noFixedBits, 23 },
        { 7,  "128kbps OGG",             OutputWriter::ogg,  "ogg",  DepthRule::fixed,  32,          4 },
        { 8,  "192kbps OGG",             OutputWriter::ogg,  "ogg",  DepthRule::fixed,  32,          6 },
        { 9,  "320kbps OGG",             OutputWriter::ogg,  "ogg",  DepthRule::fixed,  32,          9 },
        { 10, "FLAC (low compression)",  OutputWriter::flac, "flac", DepthRule::upTo24, noFixedBits, 0 },
        { 11, "FLAC (med compression)",  OutputWriter::flac, "flac", DepthRule::upTo24, noFixedBits, 4 },
        { 12, "FLAC (high compression)", OutputWriter::flac, "flac", DepthRule::upTo24, noFixedBits, 8 },
    }};
}

int OutputChoice::getBitsPerSample (int sourceBitDepth) const noexcept
{
    switch (depthRule)
    {
        case DepthRule::fixed:
            return fixedBits;

        case DepthRule::upTo24:
            // The FLAC writer and the MP3 encoder's input take 16 or 24 bits
            // only: shallower sources are widened losslessly, deeper ones
            // (20-bit FLAC, 32-bit float) are written with 24.
            return sourceBitDepth <= 16 ? 16 : 24;
    }

    return fixedBits;
}

juce::File OutputChoice::getOutputFile (const juce::File& source, const juce::File& folder,
                                       const juce::StringArray& subfolder) const
{
    auto place = folder;

    for (const auto& part : subfolder)
        if (part.isNotEmpty() && part != "." && part != ".." && ! part.containsAnyOf ("/\\"))
            place = place.getChildFile (NativePath::cleaned (part));

    // Only the source's file name is used, so the output always lands inside the folder.
    return place.getChildFile (NativePath::cleaned (source.getFileName())).withFileExtension (extension);
}

namespace OutputChoices
{
    const std::array<OutputChoice, 13>& all() noexcept
    {
        return choices;
    }

    const OutputChoice* find (int index) noexcept
    {
        if (index < 0 || index >= (int) choices.size())
            return nullptr;

        return &choices[(size_t) index];
    }

    const OutputChoice* findByMenuItemId (int menuItemId) noexcept
    {
        return find (menuItemId - OutputChoice::firstMenuItemId);
    }

    const OutputChoice* findByNameOrIndex (const juce::String& text) noexcept
    {
        for (const auto& choice : choices)
            if (text == choice.name)
                return &choice;

        if (text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 2)
            return find (text.getIntValue());

        return nullptr;
    }
}
