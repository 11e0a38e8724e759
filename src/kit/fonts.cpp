#include "fonts.h"

#include <BinaryData.h>

namespace tlk
{
    // The data pointer is read only on first use, since the resource table may
    // itself be set up during static initialisation.
    EmbeddedFont::EmbeddedFont (const char* const& fontData, int fontSize) noexcept
        : data (fontData), size (fontSize)
    {
    }

    const juce::Font& EmbeddedFont::get() const
    {
        std::call_once (made, [this] { font.emplace (juce::Typeface::createSystemTypefaceFor (data, (size_t) size)); });
        return *font;
    }

    const EmbeddedFont regularFont   { BinaryData::OpenSansRegular_ttf,   BinaryData::OpenSansRegular_ttfSize };
    const EmbeddedFont semiBoldFont  { BinaryData::OpenSansSemibold_ttf,  BinaryData::OpenSansSemibold_ttfSize };
    const EmbeddedFont boldFont      { BinaryData::OpenSansBold_ttf,      BinaryData::OpenSansBold_ttfSize };
    const EmbeddedFont extraBoldFont { BinaryData::OpenSansExtraBold_ttf, BinaryData::OpenSansExtraBold_ttfSize };
}
