#include "platform/windows/command_line.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace testing_support;

// The command-line tool where Windows has ways of its own: arguments that
// are UTF-16, a console that shows UTF-8 only when asked, and Ctrl-C.

TEST (WindowsConsole, NamesInAnyScriptConvertAndAreReportedAsGiven)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };

    const auto sources = folder[utf8 ("\xc3\x9cnic\xc3\xb8" "de_\xe6\x97\xa5\xe6\x9c\xac_\xf0\x9f\x8e\xb5")];
    sources.createDirectory();
    const auto out = folder[utf8 ("out \xc3\xa9t\xc3\xa9")];
    out.createDirectory();

    const juce::String names[] = { utf8 ("caf\xc3\xa9 \xe2\x99\xab.wav"), utf8 ("\xe6\x97\xa5\xe6\x9c\xac.wav"),
                                   utf8 ("\xf0\x9f\x8e\xb5 take.wav") };

    for (const auto& name : names)
        writeSignal (sources.getChildFile (name), wav, { 44100.0, 2, 16, 4000, 1, {} });

    // MP3 hands the names to the encoder program too.
    for (const auto row : { "12", "5" })
    {
        SCOPED_TRACE (row);
        juce::String output;
        const auto exitCode = run ({ TLK_TOOL_PATH, "-f", row, "-o", out.getFullPathName(), sources.getFullPathName() }, &output);
        EXPECT_EQ (exitCode, 0) << output;

        const auto extension = juce::String (row) == "5" ? ".mp3" : ".flac";
        juce::StringArray expected;

        for (const auto& name : { names[2], names[0], names[1] })
            expected.add (out.getChildFile (sources.getFileName()).getChildFile (name).withFileExtension (extension).getFullPathName());

        EXPECT_EQ (juce::StringArray::fromLines (output.trim()), expected);

        for (const auto& path : expected)
            EXPECT_GT (juce::File (path).getSize(), 0) << path;
    }
}

// Ctrl-C stops the run as an interrupt does on other systems: the file in
// progress is removed, and no other is started.
TEST (WindowsConsole, CtrlCRemovesThePartialFileAndStartsNoOther)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();

    const auto first = writeSignal (folder["first.wav"], wav, { 44100.0, 2, 24, 44100 * 120, 1, {} });
    const auto second = writeSignal (folder["second.wav"], wav, { 44100.0, 2, 16, 4000, 2, {} });

    // Ctrl-C goes to every program on a console; the test gets one of its
    // own, shares it with the tool, and lets the event pass over itself.
    // (Ignoring Ctrl-C outright would pass to the tool as well.)
    FreeConsole();
    ASSERT_TRUE (AllocConsole());
    SetConsoleCtrlHandler ([] (DWORD) -> BOOL { return TRUE; }, TRUE);

    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    const auto log = CreateFileW (folder["tool.log"].getFullPathName().toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ,
                                  &inheritable, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE (log, INVALID_HANDLE_VALUE);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle (STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;

    // Ogg Vorbis, which takes long enough to be stopped half way.
    std::wstring commandLine (makeCommandLine ({ TLK_TOOL_PATH, "-j", "1", "-f", "9", "-o", out.getFullPathName(),
                                                 first.getFullPathName(), second.getFullPathName() }).toWideCharPointer());
    PROCESS_INFORMATION tool {};
    ASSERT_TRUE (CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &tool));
    CloseHandle (tool.hThread);
    CloseHandle (log);

    // The run has begun once the first output's temporary file is there.
    auto started = false;

    for (int waited = 0; ! started && waited < 60000; waited += 5)
    {
        started = out.getNumberOfChildFiles (juce::File::findFiles, "*.part") > 0;

        if (! started)
            Sleep (5);
    }

    EXPECT_TRUE (started);
    EXPECT_TRUE (GenerateConsoleCtrlEvent (CTRL_C_EVENT, 0));

    const auto ended = WaitForSingleObject (tool.hProcess, 60000) == WAIT_OBJECT_0;
    DWORD exitCode = 0;
    GetExitCodeProcess (tool.hProcess, &exitCode);

    if (! ended)
        TerminateProcess (tool.hProcess, 1);

    CloseHandle (tool.hProcess);

    ASSERT_TRUE (ended);
    EXPECT_EQ (exitCode, 1u) << folder["tool.log"].loadFileAsString();
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "no partial file, and no second output";
    EXPECT_TRUE (folder["tool.log"].loadFileAsString().contains ("first.wav: failed: stopped"));
}
