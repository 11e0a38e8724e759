#include "platform/console.h"

#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

namespace
{
    /** Windows ends a process whose console is closed, or whose user logs
        off, a few seconds after asking it to stop (five for a closed
        console); the answer waits for the clean-up for a little less. */
    constexpr DWORD cleanUpWaitMs = 4500;

    std::atomic<bool>* stopRequested = nullptr;
    HANDLE cleanedUp = nullptr;
    UINT previousOutputCodePage = 0;

    BOOL WINAPI onConsoleEvent (DWORD event)
    {
        if (stopRequested != nullptr)
            *stopRequested = true;

        // An interrupt only asks; the other events end the process once the
        // handler returns, so it must not return before the outputs in
        // progress have been removed.
        if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && cleanedUp != nullptr)
            WaitForSingleObject (cleanedUp, cleanUpWaitMs);

        return TRUE;
    }

    void restoreOutputCodePage()
    {
        SetConsoleOutputCP (previousOutputCodePage);
    }
}

namespace PlatformConsole
{
    juce::StringArray getArguments (int, char*[])
    {
        juce::StringArray arguments;
        int count = 0;

        if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
        {
            for (int i = 1; i < count; ++i)
                arguments.add (juce::String (wide[i]));

            LocalFree (wide);
        }

        return arguments;
    }

    void prepareOutput()
    {
        // The console's code page outlives the tool, so it is put back on the way out.
        previousOutputCodePage = GetConsoleOutputCP();

        if (previousOutputCodePage != 0 && previousOutputCodePage != CP_UTF8 && SetConsoleOutputCP (CP_UTF8))
            std::atexit (restoreOutputCodePage);
    }

    bool stderrIsTerminal()
    {
        return _isatty (_fileno (stderr)) != 0;
    }

    void catchStopRequests (std::atomic<bool>& requested)
    {
        stopRequested = &requested;
        cleanedUp = CreateEventW (nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler (onConsoleEvent, TRUE);
    }

    void stopHandled()
    {
        if (cleanedUp != nullptr)
            SetEvent (cleanedUp);
    }
}
