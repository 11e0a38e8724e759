#include "platform/windows/command_line.h"
#include "support/audio_fixtures.h"
#include "support/system.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace testing_support;

// A tool ended outright takes its encoders with it: otherwise they would
// read to the end of their input and go on writing their temporary files,
// and one that waits, as this stand-in does, would run on for good. The
// tool runs from a folder of its own, where it finds the stand-in as its
// encoder, lame.exe beside it.
TEST (WindowsEncoderProcess, AnEncoderEndsWithTheToolThatStartedIt)
{
    TemporaryFolder folder;
    const auto programs = folder["programs"];
    ASSERT_TRUE (programs.createDirectory());
    const auto tool = programs.getChildFile ("tlkconvert.exe");
    const auto encoder = programs.getChildFile ("lame.exe");
    ASSERT_TRUE (juce::File (TLK_TOOL_PATH).copyFileTo (tool));
    ASSERT_TRUE (standInEncoder (folder.get(), "stuck").copyFileTo (encoder));

    juce::WavAudioFormat wav;
    const auto source = writeSignal (folder["song.wav"], wav, { 44100.0, 2, 16, 44100, 1, {} });
    const auto out = folder["out"];
    ASSERT_TRUE (out.createDirectory());

    SetEnvironmentVariableW (L"TLK_STAND_IN_BEHAVIOUR", L"stuck");
    std::wstring commandLine (makeCommandLine ({ tool.getFullPathName(), "-f", "4", "-o", out.getFullPathName(),
                                                 source.getFullPathName() }).toWideCharPointer());
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION started {};
    const auto ok = CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                    &startup, &started);
    SetEnvironmentVariableW (L"TLK_STAND_IN_BEHAVIOUR", nullptr);
    ASSERT_TRUE (ok);
    CloseHandle (started.hThread);

    // The stand-in writes its id once it runs.
    const juce::File pidFile (encoder.getFullPathName() + ".pid");
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    while (pidFile.loadFileAsString().trim().getIntValue() <= 0 && juce::Time::getMillisecondCounter() < deadline)
        Sleep (10);

    const auto encoderId = pidFile.loadFileAsString().trim().getIntValue();
    TerminateProcess (started.hProcess, 9);
    WaitForSingleObject (started.hProcess, 60000);
    CloseHandle (started.hProcess);
    ASSERT_GT (encoderId, 0) << "the stand-in never started";

    const auto ended = juce::Time::getMillisecondCounter() + 10000;

    while (processIsAlive (encoderId) && juce::Time::getMillisecondCounter() < ended)
        Sleep (10);

    EXPECT_FALSE (processIsAlive (encoderId)) << "the encoder outlived the tool that started it";

    if (processIsAlive (encoderId))
        if (auto* left = OpenProcess (PROCESS_TERMINATE, FALSE, (DWORD) encoderId))
        {
            TerminateProcess (left, 9);
            CloseHandle (left);
        }
}
