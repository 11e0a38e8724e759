#include "support/audio_fixtures.h"

#include "platform/windows/command_line.h"

#include <windows.h>

#include <string>

namespace testing_support
{
    namespace
    {
        constexpr int statusPollMs = 5;

        using UnixFileName = char* (CDECL*) (const wchar_t*);

        /** Wine's own function that names a Windows path as the build machine does. */
        UnixFileName findUnixFileName()
        {
            return reinterpret_cast<UnixFileName> (reinterpret_cast<void*> (
                GetProcAddress (GetModuleHandleW (L"kernel32.dll"), "wine_get_unix_file_name")));
        }

        juce::String shellQuoted (const juce::String& text)
        {
            return "'" + text.replace ("'", "'\\''") + "'";
        }

        bool isWindowsPath (const juce::String& argument)
        {
            return argument.length() > 2 && juce::CharacterFunctions::isLetter (argument[0])
                && argument[1] == ':' && argument[2] == '\\';
        }

        /** Runs a Windows program with its output and errors in one pipe,
            read to its end. The framework's ChildProcess stops reading when
            the pipe is empty and the program has ended, which under Wine
            sometimes comes before the program's last lines reach the pipe:
            they were lost. The end of the pipe, once every copy of its
            writing end is closed, cannot come early. */
        int runWindowsProgram (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
        {
            SECURITY_ATTRIBUTES inherited { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
            HANDLE readEnd = nullptr;
            HANDLE writeEnd = nullptr;

            if (! CreatePipe (&readEnd, &writeEnd, &inherited, 0))
                return -1;

            SetHandleInformation (readEnd, HANDLE_FLAG_INHERIT, 0);
            const auto nothing = CreateFileW (L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                              OPEN_EXISTING, 0, nullptr);

            STARTUPINFOW startup {};
            startup.cb = sizeof (startup);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = nothing;
            startup.hStdOutput = writeEnd;
            startup.hStdError = writeEnd;

            std::wstring commandLine (makeCommandLine (arguments).toWideCharPointer());
            PROCESS_INFORMATION started {};
            const auto ok = CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                            nullptr, nullptr, &startup, &started);

            // Only the program holds the writing end now, so the pipe ends with it.
            CloseHandle (writeEnd);

            if (nothing != INVALID_HANDLE_VALUE)
                CloseHandle (nothing);

            if (! ok)
            {
                CloseHandle (readEnd);
                return -1;
            }

            CloseHandle (started.hThread);
            juce::MemoryOutputStream received;
            char buffer[4096];
            DWORD count = 0;

            while (ReadFile (readEnd, buffer, sizeof (buffer), &count, nullptr) && count > 0)
                received.write (buffer, count);

            CloseHandle (readEnd);

            if (output != nullptr)
                *output = received.toUTF8();

            DWORD exitCode = 0;
            const auto ended = WaitForSingleObject (started.hProcess, (DWORD) timeoutMs) == WAIT_OBJECT_0
                               && GetExitCodeProcess (started.hProcess, &exitCode);

            if (! ended)
                TerminateProcess (started.hProcess, 1);

            CloseHandle (started.hProcess);
            return ended ? (int) exitCode : -1;
        }

        /** Wine starts a Linux program, but hands it neither the pipes nor the
            exit status, and the program's handle says nothing of its end. So
            a shell script runs it with its output going to a file, and
            writes its exit status last, under a name that appears in one
            step once the program has ended. */
        int runBuildMachineTool (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
        {
            const auto unixFileName = findUnixFileName();

            if (unixFileName == nullptr)
            {
                if (output != nullptr)
                    *output = arguments[0] + " is a program of the build machine, which only Wine can start";

                return -1;
            }

            const auto unixPath = [unixFileName] (const juce::File& file)
            {
                auto* name = unixFileName (file.getFullPathName().toWideCharPointer());
                const auto path = juce::String::fromUTF8 (name);
                HeapFree (GetProcessHeap(), 0, name);
                return path;
            };

            const auto exchange = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("tlk-build-machine-tool-" + juce::Uuid().toString());
            exchange.createDirectory();
            const auto script = exchange.getChildFile ("run.sh");
            const auto outputFile = exchange.getChildFile ("output");
            const auto status = exchange.getChildFile ("status");

            juce::StringArray command;

            for (const auto& argument : arguments)
                command.add (shellQuoted (isWindowsPath (argument) ? unixPath (juce::File (argument)) : argument));

            script.replaceWithText ("PATH=/usr/local/bin:/usr/bin:/bin\n"
                                    + command.joinIntoString (" ") + " < /dev/null > " + shellQuoted (unixPath (outputFile)) + " 2>&1\n"
                                    "echo $? > " + shellQuoted (unixPath (status) + ".new") + "\n"
                                    "mv " + shellQuoted (unixPath (status) + ".new") + " " + shellQuoted (unixPath (status)) + "\n",
                                    false, false, "\n");

            auto commandLine = makeCommandLine ({ "Z:\\bin\\sh", unixPath (script) });
            std::wstring commandLineText (commandLine.toWideCharPointer());
            STARTUPINFOW startup {};
            startup.cb = sizeof (startup);
            PROCESS_INFORMATION started {};

            if (! CreateProcessW (nullptr, commandLineText.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
            {
                exchange.deleteRecursively();
                return -1;
            }

            CloseHandle (started.hThread);
            CloseHandle (started.hProcess);

            for (int waited = 0; ! status.existsAsFile() && waited < timeoutMs; waited += statusPollMs)
                Sleep (statusPollMs);

            const auto exitCode = status.existsAsFile() ? status.loadFileAsString().trim().getIntValue() : -1;

            if (output != nullptr)
                *output = outputFile.loadFileAsString();

            exchange.deleteRecursively();
            return exitCode;
        }
    }

    int run (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
    {
        if (arguments[0].endsWithIgnoreCase (".exe"))
            return runWindowsProgram (arguments, output, timeoutMs);

        return runBuildMachineTool (arguments, output, timeoutMs);
    }
}
