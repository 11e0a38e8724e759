/*
 * Turns a Windows error code into the system's message text, or "Windows error" and the number
 * when the system has none.
 */
#include "system_error.h"

juce::String describeSystemError (DWORD code)
{
    wchar_t* text = nullptr;
    const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);

    if (length == 0 || text == nullptr)
        return "Windows error " + juce::String ((juce::int64) code);

    auto description = juce::String (text).trim();
    // With ALLOCATE_BUFFER the system allocated the text, so it is released once copied into the
    // juce::String.
    LocalFree (text);

    return description.trimCharactersAtEnd (".");
}
