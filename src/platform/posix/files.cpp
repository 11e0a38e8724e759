#include "platform/files.h"

#include "platform/native_path.h"
#include "platform/source_file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::String describeErrno (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** Opens a path with the flags and syncs it with the call; false, with
        the system's reason, when either fails. */
    template <typename Sync>
    bool syncOpened (const juce::File& path, int flags, Sync&& sync, juce::String& error)
    {
        const auto fd = ::open (NativePath::toSystem (path.getFullPathName()).c_str(), flags);

        if (fd < 0)
        {
            error = describeErrno (errno);
            return false;
        }

        const auto synced = sync (fd);
        const auto reason = describeErrno (errno);
        ::close (fd);

        if (! synced)
            error = reason;

        return synced;
    }

    /** True when the path, not followed, still leads to the file the
        descriptor has open: no one removed it or put another in its place. */
    bool pathLeadsTo (const std::string& path, int fd)
    {
        struct stat opened {}, named {};
        return ::fstat (fd, &opened) == 0 && ::lstat (path.c_str(), &named) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }

    /** Makes everything written to the file systems that hold the files and
        folders durable, with one call for each: on ext4, XFS and btrfs that
        costs one journal commit, against one for every file or folder synced
        alone. False where it cannot be done this way, or the system does not
        say it was; they are then synced one by one. */
    bool syncFileSystemsHolding (const std::vector<juce::File>& files, const std::vector<juce::File>& folders)
    {
       #if defined (__linux__)
        std::vector<std::pair<dev_t, int>> fileSystems;
        auto opened = true;

        for (const auto* paths : { &files, &folders })
        {
            for (const auto& path : *paths)
            {
                const auto fd = opened ? ::open (NativePath::toSystem (path.getFullPathName()).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
                struct stat status {};

                if (fd < 0 || ::fstat (fd, &status) != 0)
                {
                    if (fd >= 0)
                        ::close (fd);

                    opened = false;
                    continue;
                }

                const auto known = std::find_if (fileSystems.begin(), fileSystems.end(),
                                                 [&] (const auto& fileSystem) { return fileSystem.first == status.st_dev; });

                if (known == fileSystems.end())
                    fileSystems.emplace_back (status.st_dev, fd);
                else
                    ::close (fd);
            }
        }

        auto synced = opened;

        for (const auto& fileSystem : fileSystems)
        {
            synced = synced && ::syncfs (fileSystem.second) == 0;
            ::close (fileSystem.second);
        }

        return synced;
       #else
        juce::ignoreUnused (files, folders);
        return false;
       #endif
    }

    class PosixSourceFileStream : public SourceFileStream
    {
    public:
        PosixSourceFileStream (int descriptor, juce::int64 size) : SourceFileStream (size), fd (descriptor) {}

        ~PosixSourceFileStream() override
        {
            ::close (fd);
        }

    private:
        int readSome (void* destination, int maxBytes) override
        {
            for (;;)
            {
                const auto got = ::read (fd, destination, (size_t) maxBytes);

                if (got >= 0 || errno != EINTR)
                    return (int) juce::jmax ((ssize_t) 0, got);
            }
        }

        bool seekTo (juce::int64 newPosition) override
        {
            return ::lseek (fd, (off_t) newPosition, SEEK_SET) >= 0;
        }

        int fd;

        JUCE_DECLARE_NON_COPYABLE (PosixSourceFileStream)
    };

    juce::String whyNotOpened (int error)
    {
        switch (error)
        {
            case ENOENT:
            case ENOTDIR: return "the file does not exist";
            case ELOOP:   return "the file cannot be opened: its path is a symbolic link that leads back to itself";
            case EACCES:  return "the file cannot be opened: permission denied";
            default:      return "the file cannot be opened: " + describeErrno (error);
        }
    }

    juce::String whyNotRegular (mode_t mode)
    {
        if (S_ISDIR (mode))  return "it is a folder, not a file";
        if (S_ISFIFO (mode)) return "it is a named pipe, not a regular file";
        if (S_ISCHR (mode))  return "it is a character device, not a regular file";
        if (S_ISBLK (mode))  return "it is a block device, not a regular file";
        if (S_ISSOCK (mode)) return "it is a socket, not a regular file";
        return "it is not a regular file";
    }

    /** Where the file system cannot rename without replacing, a hard link to
        the target fails if the target exists; the link then becomes the file. */
    PlatformFiles::MoveResult linkThenUnlink (const char* from, const char* to, juce::String& error)
    {
        using PlatformFiles::MoveResult;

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
}

namespace PlatformFiles
{
    std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::String& failure)
    {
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

        if (::fstat (fd, &status) != 0 || ! S_ISREG (status.st_mode))
        {
            failure = S_ISREG (status.st_mode) ? whyNotOpened (errno) : whyNotRegular (status.st_mode);
            ::close (fd);
            return {};
        }

        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
        return std::make_unique<PosixSourceFileStream> (fd, (juce::int64) status.st_size);
    }

    juce::int64 getRegularFileSize (const juce::File& file)
    {
        struct stat status {};
        return ::stat (NativePath::toSystem (file.getFullPathName()).c_str(), &status) == 0 ? (juce::int64) status.st_size : 0;
    }

    FileIdentity identify (const juce::File& path)
    {
        struct stat status {};
        FileIdentity identity;

        if (::stat (NativePath::toSystem (path.getFullPathName()).c_str(), &status) != 0)
            return identity;

        // Some file systems reached through FUSE number nothing.
        identity.status = status.st_ino != 0 ? FileIdentity::Status::known : FileIdentity::Status::unknown;
        identity.volume = (juce::uint64) status.st_dev;
        identity.index = (juce::uint64) status.st_ino;
        return identity;
    }

    bool isNameTaken (const juce::File& path)
    {
        struct stat status {};
        return ::lstat (NativePath::toSystem (path.getFullPathName()).c_str(), &status) == 0;
    }

    bool createNewFile (const juce::File& file)
    {
        const auto fd = ::open (NativePath::toSystem (file.getFullPathName()).c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);

        if (fd < 0)
            return false;

        ::close (fd);
        return true;
    }

    HeldFile::~HeldFile()
    {
        release();
    }

    void HeldFile::release()
    {
        if (std::exchange (held, false))
            ::close ((int) handle);
    }

    void HeldFile::prepareForMove()
    {
        // A rename keeps the lock, so no other run can take the file for
        // abandoned until it has its final name.
    }

    void HeldFile::remove()
    {
        // Removed before it is unlocked, so that no other run takes the
        // file for abandoned meanwhile.
        ::unlink (NativePath::toSystem (file.getFullPathName()).c_str());
        release();
    }

    std::unique_ptr<HeldFile> createHeldFile (const juce::File& file, juce::String& error)
    {
        const auto path = NativePath::toSystem (file.getFullPathName());
        const auto fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);

        if (fd < 0)
        {
            if (errno != EEXIST)
                error = describeErrno (errno);

            return {};
        }

        // Another run that looks for abandoned files may have locked the new
        // file first, taken it for one, and removed it: the wait is short,
        // and the name then leads elsewhere or nowhere. A file system without
        // locks lets the file go unlocked, as no other run can lock it there
        // either, and so none removes it.
        while (::flock (fd, LOCK_EX) != 0 && errno == EINTR) {}

        if (! pathLeadsTo (path, fd))
        {
            ::close (fd);
            return {};
        }

        return std::unique_ptr<HeldFile> (new HeldFile (file, fd));
    }

    AbandonedFile removeIfAbandoned (const juce::File& file, juce::String& error)
    {
        const auto path = NativePath::toSystem (file.getFullPathName());

        // Open for writing, as NFS grants an exclusive lock only to a writer;
        // not followed, and without blocking on a pipe.
        const auto fd = ::open (path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (fd < 0)
        {
            if (errno == ENOENT || errno == ELOOP || errno == ENXIO || errno == EISDIR)
                return AbandonedFile::leftAlone;

            error = describeErrno (errno);
            return AbandonedFile::failed;
        }

        auto result = AbandonedFile::leftAlone;
        struct stat opened {};

        if (::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode))
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
            {
                if (errno != EWOULDBLOCK)
                {
                    error = "whether a run still writes it cannot be told: " + describeErrno (errno);
                    result = AbandonedFile::failed;
                }
            }
            else if (pathLeadsTo (path, fd))
            {
                // Still the file that was locked: its run has ended.
                if (::unlink (path.c_str()) == 0)
                {
                    result = AbandonedFile::removed;
                }
                else if (errno != ENOENT)
                {
                    error = describeErrno (errno);
                    result = AbandonedFile::failed;
                }
            }
        }

        ::close (fd);
        return result;
    }

    int nameLength (const juce::String& name)
    {
        return (int) NativePath::toSystem (name).size();
    }

    MoveResult moveWithoutReplacing (const juce::File& from, const juce::File& to, juce::String& error)
    {
        const auto sourcePath = from.getFullPathName();
        const auto targetPath = to.getFullPathName();
        const auto source = sourcePath.toRawUTF8();
        const auto target = targetPath.toRawUTF8();

       #if defined (__linux__) && defined (RENAME_NOREPLACE)
        if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
            return MoveResult::moved;

        if (errno == EEXIST)
            return MoveResult::targetExists;

        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        {
            error = describeErrno (errno);
            return MoveResult::failed;
        }
       #elif defined (__APPLE__)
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
    }

    Replaceable canReplace (const juce::File& target)
    {
        struct stat status {};

        // Not followed: a link is replaced by nothing, whatever it leads to.
        if (::lstat (target.getFullPathName().toRawUTF8(), &status) != 0)
            return Replaceable::yes;

        if (! S_ISREG (status.st_mode))
            return Replaceable::notARegularFile;

        // The permission bits, not access(): they say read-only for root too.
        return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? Replaceable::readOnly : Replaceable::yes;
    }

    MoveResult moveReplacing (const juce::File& from, const juce::File& to, juce::String& error)
    {
        if (const auto refusal = canReplace (to); refusal != Replaceable::yes)
        {
            error = describeRefusal (refusal, to);
            return MoveResult::failed;
        }

        if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
            return MoveResult::moved;

        error = describeErrno (errno);
        return MoveResult::failed;
    }

    Durability makeDurable (const std::vector<juce::File>& files, const std::vector<juce::File>& folders)
    {
        Durability durability;

        for (size_t i = 0; i < files.size(); ++i)
            durability.files.add ({});

        for (size_t i = 0; i < folders.size(); ++i)
            durability.folders.add ({});

        if (files.size() + folders.size() > 1 && syncFileSystemsHolding (files, folders))
            return durability;

        // One at a time, also to tell which one a failure belongs to.
        for (size_t i = 0; i < files.size(); ++i)
        {
            syncOpened (files[i], O_RDONLY | O_CLOEXEC | O_NOFOLLOW, [] (int fd)
            {
               #if defined (__APPLE__)
                // Apple's fsync leaves the data in the disk's own cache.
                return ::fcntl (fd, F_FULLFSYNC) == 0 || ::fsync (fd) == 0;
               #else
                return ::fdatasync (fd) == 0;
               #endif
            }, durability.files.getReference ((int) i));
        }

        for (size_t i = 0; i < folders.size(); ++i)
            makeEntriesDurable (folders[i], durability.folders.getReference ((int) i));

        return durability;
    }

    bool makeEntriesDurable (const juce::File& folder, juce::String& error)
    {
        return syncOpened (folder, O_RDONLY | O_CLOEXEC | O_DIRECTORY, [] (int fd) { return ::fsync (fd) == 0; }, error);
    }

    bool createFolder (const juce::File& folder, juce::String& error)
    {
        const auto made = ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || errno == EEXIST;
        const auto reason = describeErrno (errno);

        if (made && folder.isDirectory())
            return true;

        error = folder.existsAsFile() ? juce::String ("a file has its name") : reason;
        return false;
    }

    void markAsTemporary (const juce::File&)
    {
        // The temporary name begins with a dot, which hides it already.
    }

    juce::String pathForProgram (const juce::File& file)
    {
        return file.getFullPathName();
    }

    bool isRunnable (const juce::File& program)
    {
        return program.existsAsFile() && ::access (program.getFullPathName().toRawUTF8(), X_OK) == 0;
    }

    juce::String programFileName (const juce::String& name)
    {
        return name;
    }

    juce::File findOnSearchPath (const juce::String& name)
    {
        const auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

        for (const auto& folder : folders)
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (programFileName (name));

            if (isRunnable (candidate))
                return candidate;
        }

        return {};
    }
}
