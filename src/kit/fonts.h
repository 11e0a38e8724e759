#pragma once

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <optional>

namespace tlk
{
    /** One face of the application's embedded type family. The font object
        is made on first use rather than during static initialisation: the
        framework reads the system's font configuration when the first
        typeface is made, and its own static objects need to exist by then.
        Drawing code takes a copy with the height it wants. */
    class EmbeddedFont
    {
    public:
        EmbeddedFont (const char* const& data, int size) noexcept;

        const juce::Font& get() const;
        operator const juce::Font&() const { return get(); }

        juce::Font withPointHeight (float heightInPoints) const   { return get().withPointHeight (heightInPoints); }
        juce::Font withHeight (float height) const                { return get().withHeight (height); }
        juce::Typeface::Ptr getTypefacePtr() const                { return get().getTypefacePtr(); }

    private:
        const char* const& data;
        int size;
        mutable std::once_flag made;
        mutable std::optional<juce::Font> font;

        JUCE_DECLARE_NON_COPYABLE (EmbeddedFont)
    };

    extern const EmbeddedFont regularFont;
    extern const EmbeddedFont semiBoldFont;
    extern const EmbeddedFont boldFont;
    extern const EmbeddedFont extraBoldFont;
}
