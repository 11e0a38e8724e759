/*
 * Opens a source file for reading, or stores a sentence in failure saying why it cannot be opened.
 * On Windows this rests on juce::File's checks and createInputStream. Elsewhere the path is
 * stat'ed, and anything but a regular file is refused. The file is then opened without blocking
 * and its descriptor's type is checked again. Blocking mode is cleared and the descriptor goes to
 * SourceFileStream, which tracks its own position and closes the descriptor when destroyed.
 * getSourceFileSize gives 0 where stat fails.
 */
#include "source_file.h"

#include "native_path.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

#if JUCE_WINDOWS

std::unique_ptr<juce::InputStream> openSourceFile (const juce::File& file, juce::String& failure)
{
    if (file.isDirectory())
    {
        failure = "it is a folder, not a file";
        return {};
    }

    if (! file.existsAsFile())
    {
        failure = "the file does not exist";
        return {};
    }

    auto stream = file.createInputStream();

    // The null stream is still returned, with failure set.
    if (stream == nullptr)
        failure = "the file cannot be opened for reading";

    return stream;
}

juce::int64 getSourceFileSize (const juce::File& file)
{
    return file.getSize();
}

#else

namespace
{
    /** A regular file read through its descriptor. */
    class SourceFileStream : public juce::InputStream
    {
    public:
        // Takes ownership of the descriptor; size stays as given, even if the file grows or
        // shrinks later.
        SourceFileStream (int descriptor, juce::int64 size) : fd (descriptor), totalLength (size) {}

        ~SourceFileStream() override
        {
            ::close (fd);
        }

        juce::int64 getTotalLength() override { return totalLength; }
        // Judged by the size taken at open, not by a read reaching the end.
        bool isExhausted() override           { return position >= totalLength; }
        juce::int64 getPosition() override    { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            // The position changes only when lseek succeeds, so a failed seek leaves the stream
            // where it was.
            if (newPosition < 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
                return false;

            position = newPosition;
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            auto* bytes = static_cast<char*> (destination);
            int done = 0;

            // Loops because read may return fewer bytes than asked. An interrupted call is
            // retried, while end of file and errors both stop with the count so far, so a short
            // result does not tell them apart.
            while (done < maxBytes)
            {
                const auto got = ::read (fd, bytes + done, (size_t) (maxBytes - done));

                if (got < 0 && errno == EINTR)
                    continue;

                if (got <= 0)
                    break;

                done += (int) got;
            }

            position += done;
            return done;
        }

    private:
        int fd;
        juce::int64 totalLength;
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE (SourceFileStream)
    };

    juce::String whyNotOpened (int error)
    {
        switch (error)
        {
            case ENOENT:
            // A path component that is not a folder is reported as a missing file.
            case ENOTDIR: return "the file does not exist";
            case ELOOP:   return "the file cannot be opened: its path is a symbolic link that leads back to itself";
            case EACCES:  return "the file cannot be opened: permission denied";
            default:      return "the file cannot be opened: " + juce::String (std::strerror (error));
        }
    }

    juce::String whyNotRegular (mode_t mode)
    {
        // Tested in this order; a mode matching none of these gets the general message.
        if (S_ISDIR (mode))  return "it is a folder, not a file";
        if (S_ISFIFO (mode)) return "it is a named pipe, not a regular file";
        if (S_ISCHR (mode))  return "it is a character device, not a regular file";
        if (S_ISBLK (mode))  return "it is a block device, not a regular file";
        if (S_ISSOCK (mode)) return "it is a socket, not a regular file";
        return "it is not a regular file";
    }
}

std::unique_ptr<juce::InputStream> openSourceFile (const juce::File& file, juce::String& failure)
{
    // The system calls below take the native form of the path.
    const auto path = NativePath::toSystem (file.getFullPathName());
    struct stat status {};

    // Looked at before opening, because opening some devices already does something.
    if (::stat (path.c_str(), &status) != 0)
    {
        failure = whyNotOpened (errno);
        return {};
    }

    if (! S_ISREG (status.st_mode))
    {
        failure = whyNotRegular (status.st_mode);
        return {};
    }

    // Without blocking, so that a pipe put in the file's place since cannot hold the open up.
    const auto fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
    {
        failure = whyNotOpened (errno);
        return {};
    }

    // The opened descriptor's own type decides, so a regular file found by stat counts only if
    // what was opened is regular too.
    if (::fstat (fd, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        // A regular mode here can only mean fstat itself failed, so errno explains it; otherwise
        // the descriptor is some other type and that type is named.
        failure = S_ISREG (status.st_mode) ? whyNotOpened (errno) : whyNotRegular (status.st_mode);
        ::close (fd);
        return {};
    }

    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    // The stream takes the size fstat gave for the opened file, not the earlier stat's.
    return std::make_unique<SourceFileStream> (fd, (juce::int64) status.st_size);
}

juce::int64 getSourceFileSize (const juce::File& file)
{
    struct stat status {};
    // A file that cannot be stat'ed gives 0, the same as an empty file.
    return ::stat (NativePath::toSystem (file.getFullPathName()).c_str(), &status) == 0 ? (juce::int64) status.st_size : 0;
}

#endif
