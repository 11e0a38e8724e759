#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** An encoder program run as a child process that takes its input through a
    pipe on its standard input.

    The program is started directly, with every argument passed as it is and
    no shell in between. Its standard error is kept, so that the last line it
    printed can say why it failed. Writing never blocks for longer than a
    short poll: a stop request, or a child that has ended, ends every wait.
    A process that is destroyed while its child still runs kills the child.
    POSIX systems and Windows each have an implementation, which the build
    chooses. */
class EncoderProcess
{
public:
    /** name says what the program is in failure reasons ("the MP3 encoder"). */
    EncoderProcess (juce::String name, const std::atomic<bool>& stopRequested);
    ~EncoderProcess();

    /** Starts the program, arguments[0], with the rest as its arguments. */
    bool start (const juce::StringArray& arguments, juce::String& failure);

    /** Hands every byte to the child; false, with the reason, when the child
        stopped reading. A stop request also makes it false, with no reason
        given: whoever asked for the stop knows why. */
    bool write (const void* data, size_t numBytes, juce::String& failure);

    /** Ends the input and waits for the child; false, with the reason, when it
        failed or was killed, and false with no reason when a stop request
        ended the wait (the child is killed then). */
    bool finish (juce::String& failure);

private:
    class Native;
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE (EncoderProcess)
};
