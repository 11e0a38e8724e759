#include "platform/console.h"

#include "platform/native_path.h"

#include <csignal>
#include <unistd.h>

namespace
{
    std::atomic<bool>* stopRequested = nullptr;

    void onStopSignal (int)
    {
        if (stopRequested != nullptr)
            *stopRequested = true;
    }
}

namespace PlatformConsole
{
    juce::StringArray getArguments (int argc, char* argv[])
    {
        juce::StringArray arguments;

        for (int i = 1; i < argc; ++i)
            arguments.add (NativePath::fromSystem (argv[i]));

        return arguments;
    }

    void prepareOutput()
    {
        // The terminal shows the bytes as they are written.
    }

    bool stderrIsTerminal()
    {
        return ::isatty (STDERR_FILENO) != 0;
    }

    void catchStopRequests (std::atomic<bool>& requested)
    {
        static_assert (std::atomic<bool>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

        stopRequested = &requested;

        for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
            std::signal (signal, onStopSignal);
    }

    void stopHandled()
    {
        // The process ends when it returns from main, not when a signal has been handled.
    }
}
