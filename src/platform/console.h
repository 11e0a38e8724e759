#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** What the command-line tool needs of its console, which each system
    provides its own way. */
namespace PlatformConsole
{
    /** The arguments after the program's name, as text. On POSIX systems they
        are the system's bytes, kept as NativePath keeps them; on Windows they
        come from the UTF-16 command line, since the narrow arguments have
        already lost what the console's code page cannot show. */
    juce::StringArray getArguments (int argc, char* argv[]);

    /** Makes the console show the UTF-8 that the tool writes. */
    void prepareOutput();

    bool stderrIsTerminal();

    /** From now on, a request to stop the tool sets requested: an interrupt
        (Ctrl-C), a termination request, or the closing of its terminal or
        console window. */
    void catchStopRequests (std::atomic<bool>& requested);

    /** Says that the tool has cleaned up after a stop request. Where the system
        ends the process as soon as the request has been answered (a console
        window being closed), the answer waits for this, for a few seconds at
        most. */
    void stopHandled();
}
