#include "platform/encoder_process.h"

#include "command_line.h"
#include "platform/encoder_reasons.h"
#include "system_error.h"

#include <mutex>

namespace
{
    constexpr DWORD pollIntervalMs = 20;
    constexpr DWORD inputPipeBytes = 1 << 20;

    /** Exit codes in this range are exceptions that ended the program
        (0xC0000005 is an access violation), not codes it chose. */
    constexpr DWORD firstExceptionCode = 0xC0000000;
    constexpr DWORD lastExceptionCode = 0xCFFFFFFF;

    /** Serialises starting children, from making the handles a child
        inherits until this side's copies of them are closed: while they are
        inheritable, no other child may take them along. The handle list
        given to CreateProcessW says the same, and suffices on a system that
        honours it; should one not, the lock still keeps each encoder to its
        own pipes, as the encoders are the only processes the program starts. */
    std::mutex startLock;

    /** The job every encoder joins: the system ends its processes when its
        last handle closes, which this process holds until it ends, killed
        outright or not. Otherwise an encoder would read to the end of its
        input and go on writing its temporary file after the run was gone.
        Nothing when the system cannot make one. */
    HANDLE encodersJob()
    {
        static const auto job = []
        {
            auto* made = CreateJobObjectW (nullptr, nullptr);

            if (made == nullptr)
                return (HANDLE) nullptr;

            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;

            if (! SetInformationJobObject (made, JobObjectExtendedLimitInformation, &limits, sizeof (limits)))
            {
                CloseHandle (made);
                return (HANDLE) nullptr;
            }

            return made;
        }();

        return job;
    }

    /** A program's output as text: UTF-8 if it is that, else in the
        system's code page, which is what most console programs write in. */
    juce::String decodeProgramText (const juce::MemoryBlock& bytes)
    {
        const auto* text = static_cast<const char*> (bytes.getData());
        const auto size = (int) bytes.getSize();

        if (size == 0 || juce::CharPointer_UTF8::isValidString (text, size))
            return juce::String::fromUTF8 (text, size);

        const auto length = MultiByteToWideChar (CP_ACP, 0, text, size, nullptr, 0);
        std::wstring wide ((size_t) length, L'\0');
        MultiByteToWideChar (CP_ACP, 0, text, size, wide.data(), length);
        return juce::String (wide.c_str());
    }

    /** A pipe name no other process can guess and take first. */
    juce::String uniquePipeName()
    {
        static std::atomic<juce::uint32> serial { 0 };
        thread_local juce::Random random;

        return "\\\\.\\pipe\\tlkconverter-" + juce::String ((juce::int64) GetCurrentProcessId()) + "-"
             + juce::String ((int) serial++) + "-" + juce::String::toHexString (random.nextInt64());
    }

    void closeHandle (HANDLE& handle)
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);

        handle = nullptr;
    }

    /** The handles one start hands to its child, closed on this side once
        the child has them. */
    struct ChildEnds
    {
        ~ChildEnds()
        {
            closeHandle (input);
            closeHandle (output);
            closeHandle (errors);
        }

        HANDLE input = nullptr;
        HANDLE output = nullptr;
        HANDLE errors = nullptr;
    };
}

class EncoderProcess::Native
{
public:
    Native (juce::String programName, const std::atomic<bool>& stopFlag)
        : name (std::move (programName)), stopRequested (stopFlag)
    {
    }

    ~Native()
    {
        closeInput();
        killChild();
        closeHandle (errors);
        closeHandle (writeDone);
    }

    bool start (const juce::StringArray& arguments, juce::String& failure);
    bool write (const void* data, size_t numBytes, juce::String& failure);
    bool finish (juce::String& failure);

private:
    bool waitForWrite (DWORD& written, juce::String& failure);
    bool childStoppedReading (juce::String& failure);
    void readErrors();
    bool waitForExit (juce::String& failure);
    juce::String describeExit (DWORD code) const;
    void killChild();
    void closeInput();

    juce::String name;
    const std::atomic<bool>& stopRequested;
    HANDLE process = nullptr;
    HANDLE input = nullptr;
    HANDLE errors = nullptr;
    HANDLE writeDone = nullptr;
    OVERLAPPED pendingWrite {};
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

bool EncoderProcess::Native::start (const juce::StringArray& arguments, juce::String& failure)
{
    const auto cannotStart = [&] (DWORD code)
    {
        failure = name + " " + arguments[0] + " could not be started: " + describeSystemError (code);
        return false;
    };

    // The input is a named pipe rather than an anonymous one because only
    // a named pipe can be written with overlapped I/O: a write to an encoder
    // that stops reading must not block past a stop request.
    const auto pipeName = uniquePipeName();
    input = CreateNamedPipeW (pipeName.toWideCharPointer(),
                              PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                              1, inputPipeBytes, 0, 0, nullptr);

    if (input == INVALID_HANDLE_VALUE)
    {
        input = nullptr;
        return cannotStart (GetLastError());
    }

    writeDone = CreateEventW (nullptr, TRUE, FALSE, nullptr);

    if (writeDone == nullptr)
        return cannotStart (GetLastError());

    // A thread's priority does not pass to the processes it starts, so an
    // encoder started from a lowered worker is lowered itself, before it
    // runs: not every system that runs Windows programs honours the
    // priority given to CreateProcessW, but each honours SetPriorityClass.
    const auto lowered = GetThreadPriority (GetCurrentThread()) < THREAD_PRIORITY_NORMAL;

    // When the encoder stops is this program's decision, as on POSIX
    // systems: the encoder gets a console of its own, without a window,
    // which the user's Control-C does not reach, and a process group of its
    // own, in which Control-C is ignored.
    const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;

    // The program is named on its own as well, so that nothing is searched
    // for and a path with spaces cannot be read as a shorter one.
    const auto program = arguments[0];
    auto commandLine = makeCommandLine (arguments);
    std::wstring commandLineText (commandLine.toWideCharPointer());
    PROCESS_INFORMATION started {};

    {
        // The child's ends are closed before the lock is released.
        const std::lock_guard<std::mutex> guard (startLock);
        ChildEnds child;
        SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };

        child.input = CreateFileW (pipeName.toWideCharPointer(), GENERIC_READ, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
        child.output = CreateFileW (L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);

        if (child.input == INVALID_HANDLE_VALUE || child.output == INVALID_HANDLE_VALUE
            || ! CreatePipe (&errors, &child.errors, &inheritable, 0))
            return cannotStart (GetLastError());

        SetHandleInformation (errors, HANDLE_FLAG_INHERIT, 0);

        HANDLE handedOver[] = { child.input, child.output, child.errors };
        SIZE_T listSize = 0;
        InitializeProcThreadAttributeList (nullptr, 1, 0, &listSize);
        juce::HeapBlock<char> listMemory (listSize);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST> (listMemory.get());

        if (! InitializeProcThreadAttributeList (list, 1, 0, &listSize))
            return cannotStart (GetLastError());

        UpdateProcThreadAttribute (list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handedOver, sizeof (handedOver), nullptr, nullptr);

        STARTUPINFOEXW startup {};
        startup.StartupInfo.cb = sizeof (startup);
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = child.input;
        startup.StartupInfo.hStdOutput = child.output;
        startup.StartupInfo.hStdError = child.errors;
        startup.lpAttributeList = list;

        const auto ok = CreateProcessW (program.toWideCharPointer(), commandLineText.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &startup.StartupInfo, &started);
        const auto code = ok ? (DWORD) ERROR_SUCCESS : GetLastError();
        DeleteProcThreadAttributeList (list);

        if (! ok)
            return cannotStart (code);
    }

    process = started.hProcess;

    if (lowered)
        SetPriorityClass (process, BELOW_NORMAL_PRIORITY_CLASS);

    // Still suspended, the encoder joins the job that ends it with this
    // process. Where the system refuses, it runs untied, as before.
    if (auto* job = encodersJob())
        AssignProcessToJobObject (job, process);

    ResumeThread (started.hThread);
    CloseHandle (started.hThread);
    return true;
}

bool EncoderProcess::Native::write (const void* data, size_t numBytes, juce::String& failure)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        if (stopRequested.load())
            return false;

        if (input == nullptr)
        {
            failure = name + " is not running";
            return false;
        }

        pendingWrite = {};
        pendingWrite.hEvent = writeDone;
        ResetEvent (writeDone);

        const auto chunk = (DWORD) juce::jmin (numBytes, (size_t) inputPipeBytes);
        DWORD written = 0;

        if (WriteFile (input, bytes, chunk, nullptr, &pendingWrite))
            GetOverlappedResult (input, &pendingWrite, &written, FALSE);
        else if (GetLastError() != ERROR_IO_PENDING)
            return childStoppedReading (failure);
        else if (! waitForWrite (written, failure))
            return false;

        bytes += written;
        numBytes -= written;
    }

    return true;
}

bool EncoderProcess::Native::waitForWrite (DWORD& written, juce::String& failure)
{
    for (;;)
    {
        HANDLE events[] = { writeDone, process };
        const auto woken = WaitForMultipleObjects (2, events, FALSE, pollIntervalMs);
        readErrors();

        if (woken == WAIT_OBJECT_0)
        {
            if (GetOverlappedResult (input, &pendingWrite, &written, FALSE))
                return true;

            return childStoppedReading (failure);
        }

        const auto childEnded = woken == WAIT_OBJECT_0 + 1;

        if (! childEnded && ! stopRequested.load())
            continue;

        // The write must be over before its buffer and its OVERLAPPED go.
        CancelIoEx (input, &pendingWrite);
        GetOverlappedResult (input, &pendingWrite, &written, TRUE);

        if (childEnded)
            return childStoppedReading (failure);

        killChild();
        return false;
    }
}

bool EncoderProcess::Native::childStoppedReading (juce::String& failure)
{
    closeInput();
    juce::String exitReason;
    waitForExit (exitReason);
    failure = EncoderReasons::stoppedTakingAudio (name, exitReason);
    return false;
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
        if (process == nullptr)
        {
            failure = name + " is not running";
            return false;
        }

        const auto waited = WaitForSingleObject (process, pollIntervalMs);
        readErrors();

        if (waited == WAIT_OBJECT_0)
        {
            DWORD code = 0;
            GetExitCodeProcess (process, &code);
            closeHandle (process);

            if (code == 0)
                return true;

            failure = describeExit (code);
            return false;
        }

        if (waited == WAIT_FAILED)
        {
            failure = name + " could not be waited for: " + describeSystemError (GetLastError());
            closeHandle (process);
            return false;
        }

        if (stopRequested.load())
        {
            killChild();
            return false;
        }
    }
}

juce::String EncoderProcess::Native::describeExit (DWORD code) const
{
    juce::String reason;

    if (code >= firstExceptionCode && code <= lastExceptionCode)
        reason = name + " crashed (exception 0x" + juce::String::toHexString ((int) code).toUpperCase() + ")";
    else
        reason = name + " failed (exit code " + juce::String ((int) code) + ")";

    return EncoderReasons::withLastLine (reason, decodeProgramText (errorOutput.getBytes()));
}

void EncoderProcess::Native::readErrors()
{
    char chunk[1024];

    while (errors != nullptr)
    {
        DWORD available = 0;

        // Looking first keeps the read from waiting on a child that is quiet.
        if (! PeekNamedPipe (errors, nullptr, 0, nullptr, &available, nullptr))
        {
            closeHandle (errors);
            return;
        }

        if (available == 0)
            return;

        DWORD received = 0;

        if (! ReadFile (errors, chunk, juce::jmin ((DWORD) sizeof (chunk), available), &received, nullptr) || received == 0)
        {
            closeHandle (errors);
            return;
        }

        errorOutput.append (chunk, (size_t) received);
    }
}

void EncoderProcess::Native::killChild()
{
    if (process != nullptr)
    {
        TerminateProcess (process, 1);
        WaitForSingleObject (process, INFINITE);
        closeHandle (process);
    }
}

void EncoderProcess::Native::closeInput()
{
    closeHandle (input);
}
