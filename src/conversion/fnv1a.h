#pragma once

#include <juce_core/juce_core.h>

/** FNV-1a, 64 bits: small, and the same on every system and in every
    version, which is what names spread over shards and dither seeds need. */
class Fnv1a
{
public:
    Fnv1a() = default;

    /** Goes on from a hash made before. */
    explicit Fnv1a (juce::uint64 startingHash) noexcept : hash (startingHash) {}

    Fnv1a& add (juce::uint8 byte) noexcept
    {
        hash = (hash ^ byte) * prime;
        return *this;
    }

    /** The text's UTF-8 bytes. */
    Fnv1a& add (const juce::String& text) noexcept
    {
        for (auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
            add ((juce::uint8) *byte);

        return *this;
    }

    /** The value's eight bytes, least significant first. */
    Fnv1a& addLittleEndian (juce::uint64 value) noexcept
    {
        for (int shift = 0; shift < 64; shift += 8)
            add ((juce::uint8) (value >> shift));

        return *this;
    }

    juce::uint64 get() const noexcept { return hash; }

private:
    static constexpr juce::uint64 prime = 0x100000001b3ull;
    juce::uint64 hash = 0xcbf29ce484222325ull;
};
