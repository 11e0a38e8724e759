/*
 * Checks that makeCommandLine quotes and escapes each argument so that the system's own
 * CommandLineToArgvW splits the line back into the very same list, covering spaces, empty strings,
 * quotes, trailing and doubled backslashes, UNC paths, tabs and non-ASCII names.
 */
#include "platform/windows/command_line.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

// What the system's own parser makes of the command lines given to encoders.
TEST (WindowsCommandLine, EveryArgumentComesBackAsItWasGiven)
{
    const juce::StringArray arguments {
        "C:\\Program Files\\tlkConverter\\lame.exe",
        "plain",
        "two words",
        "",
        "say \"hi\"",
        "ends with a backslash\\",
        "C:\\folder with space\\",
        "back\\\\slashes\\\\\"and a quote",
        "\\\\server\\share\\file.mp3",
        "tab\there",
        juce::String (juce::CharPointer_UTF8 ("\xc3\x9cnic\xc3\xb8" "de_\xe6\x97\xa5\xe6\x9c\xac_\xf0\x9f\x8e\xb5.mp3")),
        "-",
    };

    const auto commandLine = makeCommandLine (arguments);
    int count = 0;
    auto** parsed = CommandLineToArgvW (commandLine.toWideCharPointer(), &count);
    ASSERT_NE (parsed, nullptr);

    juce::StringArray roundTrip;

    for (int i = 0; i < count; ++i)
        roundTrip.add (juce::String (parsed[i]));

    // The strings are already copied into roundTrip, so the system's array is freed before the
    // comparison.
    LocalFree (parsed);
    EXPECT_EQ (roundTrip, arguments) << commandLine;
}
