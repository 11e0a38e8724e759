// Loaded into tlkconvert with LD_PRELOAD by durable_outputs_test.py: every
// sync of a file whose name ends in ".part", or of the file system through
// one, fails as a disk that lost the data would answer, with EIO, so that
// the test sees what the tool does when an output cannot be made durable.
// Other syncs go to the system.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
    bool isTemporaryOutput (int fd)
    {
        char link[64];
        char path[PATH_MAX];
        std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
        const auto length = ::readlink (link, path, sizeof (path) - 1);

        if (length < 5)
            return false;

        path[length] = '\0';
        return std::strcmp (path + length - 5, ".part") == 0;
    }

    template <typename Call>
    int syncUnlessTemporary (int fd, const char* name)
    {
        if (isTemporaryOutput (fd))
        {
            errno = EIO;
            return -1;
        }

        return reinterpret_cast<Call> (::dlsym (RTLD_NEXT, name)) (fd);
    }
}

extern "C" int fsync (int fd)
{
    return syncUnlessTemporary<int (*) (int)> (fd, "fsync");
}

extern "C" int fdatasync (int fd)
{
    return syncUnlessTemporary<int (*) (int)> (fd, "fdatasync");
}

// A sync of the whole file system that holds a temporary output fails as
// well, as the disk would fail it.
extern "C" int syncfs (int fd)
{
    return syncUnlessTemporary<int (*) (int)> (fd, "syncfs");
}
