// A stand-in for the MP3 encoder program, for the tests: started under a
// name that says how to behave, it fails, crashes, hangs, or takes the audio
// the way the engine hands it over. The engine always starts the encoder with
// the same arguments, so the name is the only way to tell it what to do.
//
//   failing    reads all its input, says "cannot encode", exits with 3
//   silent     reads all its input and writes nothing
//   refusing   says "unknown option" without reading, exits with 1
//   crashing   reads 4096 bytes and dies as a crashed program does
//   stuck      writes its process id to NAME.pid beside itself, then sleeps
//   picky      refuses ("refused", exit 1) an output whose name begins with
//              ".song.mp3."; copies its input to any other output
//   arguments  copies its input to the output, then appends one line per
//              argument (without the program's own name), in UTF-8
//   priority   reads all its input and writes "below normal" or "normal" to
//              the output: the priority it runs at
//
// The output is the last argument. Under another name, such as the real
// encoder's, the stand-in behaves as TLK_STAND_IN_BEHAVIOUR says.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
 #include <fcntl.h>
 #include <io.h>
 #include <windows.h>
 #include <shellapi.h>
#else
 #include <cerrno>
 #include <csignal>
 #include <sys/resource.h>
 #include <unistd.h>
#endif

namespace
{
    std::vector<std::string> utf8Arguments (int argc, char* argv[])
    {
       #ifdef _WIN32
        (void) argc;
        (void) argv;
        std::vector<std::string> arguments;
        int count = 0;
        auto** wide = CommandLineToArgvW (GetCommandLineW(), &count);

        for (int i = 0; i < count; ++i)
        {
            const auto size = WideCharToMultiByte (CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string text ((size_t) size, '\0');
            WideCharToMultiByte (CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
            text.resize ((size_t) size - 1);
            arguments.push_back (text);
        }

        LocalFree (wide);
        return arguments;
       #else
        return { argv, argv + argc };
       #endif
    }

    std::FILE* openFile (const std::string& path, const char* mode)
    {
       #ifdef _WIN32
        const auto wide = [] (const std::string& text)
        {
            const auto size = MultiByteToWideChar (CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
            std::wstring result ((size_t) size, L'\0');
            MultiByteToWideChar (CP_UTF8, 0, text.c_str(), -1, result.data(), size);
            return result;
        };

        return _wfopen (wide (path).c_str(), wide (mode).c_str());
       #else
        return std::fopen (path.c_str(), mode);
       #endif
    }

    std::string behaviourOf (const std::string& program)
    {
        // Named as the real encoder, to be found where a program looks for
        // it, the stand-in takes its behaviour from the environment.
        if (const auto* chosen = std::getenv ("TLK_STAND_IN_BEHAVIOUR"); chosen != nullptr && *chosen != '\0')
            return chosen;

        const auto slash = program.find_last_of ("/\\");
        auto name = program.substr (slash == std::string::npos ? 0 : slash + 1);
        const auto dot = name.find ('.');
        return dot == std::string::npos ? name : name.substr (0, dot);
    }

    std::string fileNameOf (const std::string& path)
    {
        const auto slash = path.find_last_of ("/\\");
        return path.substr (slash == std::string::npos ? 0 : slash + 1);
    }

    /** Reads the input to its end, or up to limit bytes; copies it to output if there is one. */
    void readInput (std::FILE* output, size_t limit = (size_t) -1)
    {
        char buffer[4096];
        size_t total = 0;

        while (total < limit)
        {
            const auto got = std::fread (buffer, 1, std::min (sizeof (buffer), limit - total), stdin);

            if (got == 0)
                break;

            if (output != nullptr)
                std::fwrite (buffer, 1, got, output);

            total += got;
        }
    }

    [[noreturn]] void dieAsACrashedProgramDoes()
    {
       #ifdef _WIN32
        TerminateProcess (GetCurrentProcess(), 0xC0000005);
       #else
        std::raise (SIGKILL);
       #endif
        std::abort();
    }

    bool runsBelowNormalPriority()
    {
       #ifdef _WIN32
        const auto priorityClass = GetPriorityClass (GetCurrentProcess());
        return priorityClass == BELOW_NORMAL_PRIORITY_CLASS || priorityClass == IDLE_PRIORITY_CLASS;
       #else
        errno = 0;
        return getpriority (PRIO_PROCESS, 0) > 0;
       #endif
    }

    long processId()
    {
       #ifdef _WIN32
        return (long) GetCurrentProcessId();
       #else
        return (long) getpid();
       #endif
    }
}

int main (int argc, char* argv[])
{
   #ifdef _WIN32
    _setmode (_fileno (stdin), _O_BINARY);
   #endif

    const auto arguments = utf8Arguments (argc, argv);
    const auto behaviour = behaviourOf (arguments[0]);
    const auto output = arguments.size() > 1 ? arguments.back() : std::string();

    if (behaviour == "failing")
    {
        readInput (nullptr);
        std::fprintf (stderr, "cannot encode\n");
        return 3;
    }

    if (behaviour == "silent")
    {
        readInput (nullptr);
        return 0;
    }

    if (behaviour == "refusing")
    {
        std::fprintf (stderr, "unknown option\n");
        return 1;
    }

    if (behaviour == "crashing")
    {
        readInput (nullptr, 4096);
        dieAsACrashedProgramDoes();
    }

    if (behaviour == "stuck")
    {
        if (auto* pidFile = openFile (arguments[0] + ".pid", "w"))
        {
            std::fprintf (pidFile, "%ld\n", processId());
            std::fclose (pidFile);
        }

        std::this_thread::sleep_for (std::chrono::minutes (10));
        return 0;
    }

    if (behaviour == "picky" && fileNameOf (output).rfind (".song.mp3.", 0) == 0)
    {
        readInput (nullptr);
        std::fprintf (stderr, "refused\n");
        return 1;
    }

    if (behaviour == "priority")
    {
        readInput (nullptr);
        auto* file = openFile (output, "wb");

        if (file == nullptr)
            return 2;

        std::fprintf (file, "%s\n", runsBelowNormalPriority() ? "below normal" : "normal");
        std::fclose (file);
        return 0;
    }

    if (behaviour == "picky" || behaviour == "arguments")
    {
        auto* file = openFile (output, "wb");

        if (file == nullptr)
            return 2;

        readInput (file);

        if (behaviour == "arguments")
            for (size_t i = 1; i < arguments.size(); ++i)
                std::fprintf (file, "%s\n", arguments[i].c_str());

        std::fclose (file);
        return 0;
    }

    std::fprintf (stderr, "unknown behaviour %s\n", behaviour.c_str());
    return 125;
}
