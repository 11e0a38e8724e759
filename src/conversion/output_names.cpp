#include "output_names.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstdio>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

juce::File OutputNames::numbered (const juce::File& wanted, int number)
{
    if (number == 0)
        return wanted;

    return wanted.getSiblingFile (wanted.getFileNameWithoutExtension()
                                  + " (" + juce::String (number) + ")"
                                  + wanted.getFileExtension());
}

juce::File OutputNames::claim (const juce::File& wanted)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (int number = 0;; ++number)
    {
        const auto candidate = numbered (wanted, number);
        const auto path = candidate.getFullPathName();

        if (! candidate.exists() && claimed.count (path) == 0)
        {
            claimed.insert (path);
            return candidate;
        }
    }
}

namespace
{
   #if ! JUCE_WINDOWS
    juce::String describeErrno (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** Where the file system cannot rename without replacing, a hard link to
        the target fails if the target exists; the link then becomes the file. */
    MoveResult linkThenUnlink (const char* from, const char* to, juce::String& error)
    {
        if (::link (from, to) == 0)
        {
            ::unlink (from);
            return MoveResult::moved;
        }

        if (errno == EEXIST)
            return MoveResult::targetExists;

        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
        {
            error = describeErrno (errno);
            return MoveResult::failed;
        }

        // Some file systems (FAT and exFAT among them) have neither: check and
        // rename, which leaves only a very short window for another program.
        if (::access (to, F_OK) == 0)
            return MoveResult::targetExists;

        if (std::rename (from, to) == 0)
            return MoveResult::moved;

        error = describeErrno (errno);
        return MoveResult::failed;
    }
   #endif
}

MoveResult moveWithoutReplacing (const juce::File& from, const juce::File& to, juce::String& error)
{
   #if JUCE_WINDOWS
    if (MoveFileExW (from.getFullPathName().toWideCharPointer(),
                     to.getFullPathName().toWideCharPointer(),
                     MOVEFILE_WRITE_THROUGH))
        return MoveResult::moved;

    const auto code = GetLastError();

    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return MoveResult::targetExists;

    error = "Windows error " + juce::String ((int) code);
    return MoveResult::failed;
   #else
    const auto sourcePath = from.getFullPathName();
    const auto targetPath = to.getFullPathName();
    const auto source = sourcePath.toRawUTF8();
    const auto target = targetPath.toRawUTF8();

   #if JUCE_LINUX && defined (RENAME_NOREPLACE)
    if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return MoveResult::moved;

    if (errno == EEXIST)
        return MoveResult::targetExists;

    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    {
        error = describeErrno (errno);
        return MoveResult::failed;
    }
   #elif JUCE_MAC
    if (::renamex_np (source, target, RENAME_EXCL) == 0)
        return MoveResult::moved;

    if (errno == EEXIST)
        return MoveResult::targetExists;

    if (errno != ENOTSUP)
    {
        error = describeErrno (errno);
        return MoveResult::failed;
    }
   #endif

    return linkThenUnlink (source, target, error);
   #endif
}

bool createFoldersBelow (const juce::File& root, const juce::File& folder, juce::String& error)
{
    if (! root.isDirectory())
    {
        error = "the destination folder " + root.getFullPathName() + " does not exist";
        return false;
    }

    if (folder == root)
        return true;

    if (! folder.isAChildOf (root))
    {
        error = folder.getFullPathName() + " is not inside " + root.getFullPathName();
        return false;
    }

    if (! createFoldersBelow (root, folder.getParentDirectory(), error))
        return false;

    if (folder.isDirectory())
        return true;

    // The framework's createDirectory would also recreate missing parents,
    // the chosen folder among them.
   #if JUCE_WINDOWS
    const auto made = CreateDirectoryW (folder.getFullPathName().toWideCharPointer(), nullptr) != 0
                   || GetLastError() == ERROR_ALREADY_EXISTS;
    const auto reason = "Windows error " + juce::String ((int) GetLastError());
   #else
    const auto made = ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || errno == EEXIST;
    const auto reason = describeErrno (errno);
   #endif

    if (made && folder.isDirectory())
        return true;

    error = "the folder " + folder.getFullPathName() + " could not be created"
          + (folder.existsAsFile() ? juce::String (": a file has its name") : ": " + reason);
    return false;
}
