#include "platform/encoder_process.h"

#include "platform/encoder_reasons.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <vector>
#if defined (__linux__)
 #include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    constexpr int pollIntervalMs = 20;
    constexpr int endingPollIntervalMs = 1;
    constexpr int inputPipeBytes = 1 << 20;

    /** More than any encoder takes in: LAME reads 16-bit stereo at about
        17 MB/s on a current core. */
    constexpr int encoderBytesPerMsAtMost = 64 * 1024;

    /** A child that dies while we write to it must fail its file, not end
        this process with SIGPIPE: writes then report EPIPE instead. */
    void ignoreBrokenPipes()
    {
        static std::once_flag once;
        std::call_once (once, [] { std::signal (SIGPIPE, SIG_IGN); });
    }

    /** A pipe whose ends no other child inherits: with several encoders
        starting at once, an inherited input end would keep another encoder
        from ever seeing the end of its input. */
    bool makePipe (int (&ends)[2])
    {
       #if ! defined (__APPLE__)
        return ::pipe2 (ends, O_CLOEXEC) == 0;
       #else
        // macOS has no pipe2; its spawn closes every descriptor not handed
        // over explicitly (POSIX_SPAWN_CLOEXEC_DEFAULT below).
        if (::pipe (ends) != 0)
            return false;

        ::fcntl (ends[0], F_SETFD, FD_CLOEXEC);
        ::fcntl (ends[1], F_SETFD, FD_CLOEXEC);
        return true;
       #endif
    }

    void closeDescriptor (int& descriptor)
    {
        if (descriptor >= 0)
        {
            ::close (descriptor);
            descriptor = -1;
        }
    }

    void setNonBlocking (int descriptor)
    {
        ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) | O_NONBLOCK);
    }

   #if defined (__linux__)
    /** Starts the encoder as the spawn below does, but tied to this process:
        the kernel kills it when the thread that started it ends, which is
        also when this process is killed outright. Otherwise an encoder would
        read to the end of its input and go on writing its temporary file
        after the run was gone. Between fork and exec the child makes only
        calls that are safe there. 0, or the error that kept it from running. */
    int startTiedToThisProcess (char* const* argv, int inputEnd, int errorEnd, pid_t& child)
    {
        int report[2];

        if (::pipe2 (report, O_CLOEXEC) != 0)
            return errno;

        const auto parent = ::getpid();
        child = ::fork();

        if (child < 0)
        {
            const auto error = errno;
            ::close (report[0]);
            ::close (report[1]);
            return error;
        }

        if (child == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);

            // This process may have ended before the request took effect.
            if (::getppid() != parent)
                ::_exit (127);

            // A process group of its own, and SIGPIPE at its default: see
            // the spawn's attributes below.
            ::setpgid (0, 0);
            struct sigaction defaultAction {};
            defaultAction.sa_handler = SIG_DFL;
            ::sigaction (SIGPIPE, &defaultAction, nullptr);

            const auto nowhere = ::open ("/dev/null", O_WRONLY);
            ::dup2 (inputEnd, STDIN_FILENO);
            ::dup2 (nowhere, STDOUT_FILENO);
            ::dup2 (errorEnd, STDERR_FILENO);
            ::execv (argv[0], argv);

            const auto error = errno;
            [[maybe_unused]] const auto written = ::write (report[1], &error, sizeof (error));
            ::_exit (127);
        }

        ::close (report[1]);
        int error = 0;
        ssize_t got;

        while ((got = ::read (report[0], &error, sizeof (error))) < 0 && errno == EINTR)
        {
        }

        ::close (report[0]);

        if (got != (ssize_t) sizeof (error))
            return 0;

        int status = 0;
        ::waitpid (child, &status, 0);
        return error;
    }
   #endif
}

class EncoderProcess::Native
{
public:
    Native (juce::String programName, const std::atomic<bool>& stopFlag)
        : name (std::move (programName)), stopRequested (stopFlag)
    {
    }

    ~Native();

    bool start (const juce::StringArray& arguments, juce::String& failure);
    bool write (const void* data, size_t numBytes, juce::String& failure);
    bool finish (juce::String& failure);

private:
    void waitForRoom();
    void readErrors();
    bool waitForExit (juce::String& failure);
    juce::String describeExit (int status) const;
    void killChild();
    void closeInput();

    juce::String name;
    const std::atomic<bool>& stopRequested;
    int processId = -1;
    int input = -1;
    int errors = -1;
    int drainWaitMs = 0;
    EncoderErrorOutput errorOutput;
};

EncoderProcess::EncoderProcess (juce::String name, const std::atomic<bool>& stopRequested)
    : native (std::make_unique<Native> (std::move (name), stopRequested))
{
}

EncoderProcess::~EncoderProcess() = default;

bool EncoderProcess::start (const juce::StringArray& arguments, juce::String& failure)
{
    return native->start (arguments, failure);
}

bool EncoderProcess::write (const void* data, size_t numBytes, juce::String& failure)
{
    return native->write (data, numBytes, failure);
}

bool EncoderProcess::finish (juce::String& failure)
{
    return native->finish (failure);
}

EncoderProcess::Native::~Native()
{
    closeInput();
    killChild();
    closeDescriptor (errors);
}

bool EncoderProcess::Native::start (const juce::StringArray& arguments, juce::String& failure)
{
    ignoreBrokenPipes();

    int inputPipe[2] = { -1, -1 };
    int errorPipe[2] = { -1, -1 };

    if (! makePipe (inputPipe) || ! makePipe (errorPipe))
    {
        failure = name + " could not be started: " + juce::String (std::strerror (errno));
        closeDescriptor (inputPipe[0]);
        closeDescriptor (inputPipe[1]);
        return false;
    }

    std::vector<std::string> argumentText;
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argumentText.emplace_back (argument.toStdString());

    for (auto& argument : argumentText)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    pid_t child = -1;

   #if defined (__linux__)
    const auto result = startTiedToThisProcess (argv.data(), inputPipe[0], errorPipe[1], child);
   #else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, inputPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, errorPipe[1], STDERR_FILENO);

    // The child starts with SIGPIPE at its default, whatever this process does with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaultSignals;
    sigemptyset (&defaultSignals);
    sigaddset (&defaultSignals, SIGPIPE);
    posix_spawnattr_setsigdefault (&attributes, &defaultSignals);

    // The child gets a process group of its own: a terminal's Control-C
    // reaches its whole foreground group, and would end the encoder under
    // this process, which catches it to stop the run, failing the file as if
    // the encoder had broken. When an encoder stops is decided here, and it
    // is killed by its id.
    posix_spawnattr_setpgroup (&attributes, 0);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
   #if defined (__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
   #endif
    posix_spawnattr_setflags (&attributes, flags);

    const auto result = posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
   #endif
    closeDescriptor (inputPipe[0]);
    closeDescriptor (errorPipe[1]);

    if (result != 0)
    {
        closeDescriptor (inputPipe[1]);
        closeDescriptor (errorPipe[0]);
        failure = name + " " + arguments[0] + " could not be started: " + juce::String (std::strerror (result));
        return false;
    }

    processId = child;
    input = inputPipe[1];
    errors = errorPipe[0];

   #ifdef F_SETPIPE_SZ
    // The encoder takes its input a frame at a time; a larger pipe lets this
    // side write a whole block with fewer wake-ups on both sides. A full
    // pipe is left to drain for as long as the fastest encoder takes to
    // empty half of it, so the encoder never waits for input.
    ::fcntl (input, F_SETPIPE_SZ, inputPipeBytes);
    drainWaitMs = juce::jmax (0, ::fcntl (input, F_GETPIPE_SZ)) / 2 / encoderBytesPerMsAtMost;
   #endif

    setNonBlocking (input);
    setNonBlocking (errors);
    return true;
}

bool EncoderProcess::Native::write (const void* data, size_t numBytes, juce::String& failure)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        if (stopRequested.load())
            return false;

        if (input < 0)
        {
            failure = name + " is not running";
            return false;
        }

        const auto written = ::write (input, bytes, numBytes);

        if (written > 0)
        {
            bytes += written;
            numBytes -= (size_t) written;
            continue;
        }

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0 && errno == EAGAIN)
        {
            waitForRoom();
            continue;
        }

        // The child closed its input: it has ended, or is about to.
        closeInput();
        juce::String exitReason;
        waitForExit (exitReason);
        failure = EncoderReasons::stoppedTakingAudio (name, exitReason);
        return false;
    }

    return true;
}

void EncoderProcess::Native::waitForRoom()
{
    // Waiting for the pipe to become writable would wake this thread each
    // time the encoder takes one page from a full pipe: thousands of wake-ups
    // a file, each costing both sides a context switch. Where the pipe is
    // large enough, the encoder is left to drain it for a while instead, and
    // it is refilled in large pieces. The encoder's error output is watched
    // meanwhile, so that a child that has ended is noticed at once.
    const auto draining = drainWaitMs > 0;
    pollfd descriptors[] = { { errors, POLLIN, 0 }, { draining ? -1 : input, POLLOUT, 0 } };

    if (::poll (descriptors, 2, draining ? drainWaitMs : pollIntervalMs) > 0
        && (descriptors[0].revents & (POLLIN | POLLHUP)) != 0)
        readErrors();
}

bool EncoderProcess::Native::finish (juce::String& failure)
{
    closeInput();
    return waitForExit (failure);
}

bool EncoderProcess::Native::waitForExit (juce::String& failure)
{
    for (;;)
    {
        int status = 0;
        const auto waited = processId > 0 ? ::waitpid (processId, &status, WNOHANG) : -1;

        if (waited == processId)
        {
            processId = -1;
            readErrors();

            if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
                return true;

            failure = describeExit (status);
            return false;
        }

        if (waited < 0 && errno != EINTR)
        {
            failure = name + " could not be waited for: " + juce::String (std::strerror (errno));
            processId = -1;
            return false;
        }

        if (stopRequested.load())
        {
            killChild();
            return false;
        }

        pollfd descriptor { errors, POLLIN, 0 };

        // Once the encoder has closed its error output it is ending, so its
        // exit is looked for often rather than a poll interval later.
        if (errors >= 0 && ::poll (&descriptor, 1, pollIntervalMs) > 0)
            readErrors();
        else if (errors < 0)
            juce::Thread::sleep (endingPollIntervalMs);
    }
}

juce::String EncoderProcess::Native::describeExit (int status) const
{
    juce::String reason;

    if (WIFSIGNALED (status))
        reason = name + " was ended by signal " + juce::String (WTERMSIG (status));
    else
        reason = name + " failed (exit code " + juce::String (WEXITSTATUS (status)) + ")";

    const auto& printed = errorOutput.getBytes();
    return EncoderReasons::withLastLine (reason, juce::String::fromUTF8 (static_cast<const char*> (printed.getData()),
                                                                          (int) printed.getSize()));
}

void EncoderProcess::Native::readErrors()
{
    char chunk[1024];

    while (errors >= 0)
    {
        const auto received = ::read (errors, chunk, sizeof (chunk));

        if (received > 0)
        {
            errorOutput.append (chunk, (size_t) received);
            continue;
        }

        if (received == 0)
            closeDescriptor (errors);

        return;
    }
}

void EncoderProcess::Native::killChild()
{
    if (processId > 0)
    {
        ::kill (processId, SIGKILL);
        ::waitpid (processId, nullptr, 0);
        processId = -1;
    }
}

void EncoderProcess::Native::closeInput()
{
    closeDescriptor (input);
}
