/*
 * Converts between a path's raw system bytes and text. fromSystem decodes strict UTF-8 and turns
 * every other byte b into the character 0xdc00 + b; toSystem writes such a character back as that
 * single byte and everything else as UTF-8, so the bytes survive the round trip. hasEscapes,
 * cleaned and forDisplay look for these escape characters, or replace them to name new files or to
 * show paths.
 */
#include "native_path.h"

#include <vector>

namespace
{
    // Only bytes 0x80 to 0xff are ever escaped, because ASCII bytes are always valid UTF-8; 0xdc00
    // to 0xdc7f therefore never counts as an escape.
    constexpr juce::juce_wchar firstEscape = 0xdc80;
    constexpr juce::juce_wchar lastEscape = 0xdcff;
    constexpr juce::juce_wchar escapeBase = 0xdc00;

    bool isEscape (juce::juce_wchar c) noexcept
    {
        return c >= firstEscape && c <= lastEscape;
    }

    /** The code point of a strictly valid UTF-8 sequence at text, and its
        length; 0 when the bytes there are not one. */
    int decodeSequence (const unsigned char* text, juce::juce_wchar& codePoint) noexcept
    {
        const auto lead = text[0];

        if (lead < 0x80)
        {
            codePoint = lead;
            return 1;
        }

        int length;
        juce::uint32 value;
        juce::uint32 smallest;

        // The lead byte's high bits give the length, and the lead bytes 0x80 to 0xbf and 0xf8 and
        // above are refused. For the Latin-1 bytes 0xe9 0x2e, the lead implies three bytes, and
        // 0x2e then fails the continuation test.
        if ((lead & 0xe0) == 0xc0)      { length = 2; value = lead & 0x1fu; smallest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { length = 3; value = lead & 0x0fu; smallest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { length = 4; value = lead & 0x07u; smallest = 0x10000; }
        else                            return 0;

        for (int i = 1; i < length; ++i)
        {
            // A terminating zero also fails this test, so the loop never reads past the end of the
            // string.
            if ((text[i] & 0xc0) != 0x80)
                return 0;

            value = (value << 6) | (text[i] & 0x3fu);
        }

        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        // The escapes themselves are let through, so that a path that went
        // through fromSystem once comes out of it unchanged.
        const auto isSurrogate = value >= 0xd800 && value <= 0xdfff;

        // For example, C0 AF decodes to 0x2f, which is below 0x80, so it is refused as overlong
        // and both of its bytes are escaped.
        if (value < smallest || (isSurrogate && ! isEscape ((juce::juce_wchar) value)) || value > 0x10ffff)
            return 0;

        codePoint = (juce::juce_wchar) value;
        return length;
    }

    constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    juce::String toText (std::vector<juce::juce_wchar>& characters)
    {
        // The terminating zero lets the UTF-32 pointer find the end, which is why the vector is
        // taken by non-const reference.
        characters.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (characters.data())));
    }

    template <typename Replacement>
    juce::String replaceEscapes (const juce::String& text, Replacement&& replacementFor)
    {
        std::vector<juce::juce_wchar> characters;

        for (auto pointer = text.getCharPointer(); ! pointer.isEmpty();)
        {
            const auto c = pointer.getAndAdvance();
            characters.push_back (isEscape (c) ? replacementFor (c) : c);
        }

        return toText (characters);
    }

    void appendUtf8 (std::string& bytes, juce::juce_wchar c)
    {
        // Eight zeroed bytes hold any UTF-8 encoding. How far the writer advanced gives the number
        // of bytes written.
        char encoded[8] {};
        juce::CharPointer_UTF8 writer (encoded);
        writer.write (c);
        bytes.append (encoded, (size_t) (writer.getAddress() - encoded));
    }
}

namespace NativePath
{
    juce::String fromSystem (const char* bytes)
    {
        if (bytes == nullptr)
            return {};

        const auto* text = reinterpret_cast<const unsigned char*> (bytes);
        std::vector<juce::juce_wchar> characters;

        while (*text != 0)
        {
            juce::juce_wchar codePoint = 0;
            const auto length = decodeSequence (text, codePoint);

            if (length > 0)
            {
                characters.push_back (codePoint);
                text += length;
            }
            else
            {
                // A refused sequence consumes only its first byte, and the bytes after it are
                // tried again as a new sequence; 0xe9 becomes U+DCE9.
                characters.push_back (escapeBase + *text);
                ++text;
            }
        }

        return toText (characters);
    }

    juce::String fromSystem (const juce::String& received)
    {
        return fromSystem (received.toRawUTF8());
    }

    std::string toSystem (const juce::String& path)
    {
        std::string bytes;

        for (auto text = path.getCharPointer(); ! text.isEmpty();)
        {
            const auto c = text.getAndAdvance();

            // U+DCE9 goes out as the single byte 0xe9, not as the three UTF-8 bytes of the escape
            // character.
            if (isEscape (c))
                bytes.push_back ((char) (unsigned char) (c - escapeBase));
            else
                appendUtf8 (bytes, c);
        }

        return bytes;
    }

    bool hasEscapes (const juce::String& text)
    {
        for (auto pointer = text.getCharPointer(); ! pointer.isEmpty();)
            if (isEscape (pointer.getAndAdvance()))
                return true;

        return false;
    }

    juce::String cleaned (const juce::String& text)
    {
        // Subtracting the base leaves the byte's value, which is read as a Latin-1 code point, so
        // U+DCE9 becomes U+00E9.
        return replaceEscapes (text, [] (juce::juce_wchar escape) { return escape - escapeBase; });
    }

    juce::String forDisplay (const juce::String& text)
    {
        return replaceEscapes (text, [] (juce::juce_wchar) { return replacementCharacter; });
    }
}
