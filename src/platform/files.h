#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What the engine needs of the file system that each system does its own
    way. POSIX systems and Windows each have an implementation, which the
    build chooses. */
namespace PlatformFiles
{
    /** Opens a source file for reading, or says why it cannot be read.

        Only a regular file is read. A folder, a named pipe, a device (such as
        /dev/zero or NUL under a name ending in .wav) or a socket is refused
        without a byte being read from it: opening a pipe would wait for a
        writer, and a device never ends. What is read is the file that was
        checked, even if another takes its name meanwhile. On POSIX systems the
        file is found by the bytes of its path (see NativePath), so names that
        are not UTF-8 open too. */
    std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::String& failure);

    /** The size of a regular file in bytes, found as openRegularFile finds
        it; 0 when there is no such file. */
    juce::int64 getRegularFileSize (const juce::File& file);

    /** What tells a file or folder from every other on its system, whatever
        path leads to it, in whatever spelling: device and inode on POSIX
        systems, volume serial number and file index on Windows. Links are
        followed. Some network file systems report no identity; a file there
        is known to exist, but not which one it is. */
    struct FileIdentity
    {
        enum class Status
        {
            absent,     ///< nothing has the path, or a link on it leads nowhere
            unknown,    ///< something is there, but the file system does not say which file it is
            known
        };

        Status status = Status::absent;
        juce::uint64 volume = 0;
        juce::uint64 index = 0;

        bool exists() const noexcept  { return status != Status::absent; }
        bool isKnown() const noexcept { return status == Status::known; }

        /** True only when both are known to be one file. */
        bool isSameAs (const FileIdentity& other) const noexcept
        {
            return isKnown() && other.isKnown() && volume == other.volume && index == other.index;
        }
    };

    FileIdentity identify (const juce::File& path);

    /** True when anything has the name: a file, a folder, a device, or a link,
        also one that leads nowhere. */
    bool isNameTaken (const juce::File& path);

    /** Creates an empty file where nothing has the name yet; false when
        something does, or when it cannot be made. */
    bool createNewFile (const juce::File& file);

    /** A new file that this process holds while it is written, so that no
        other run takes it for one that a stopped run left behind (see
        removeIfAbandoned): locked on POSIX systems (flock, which NFSv4
        carries between machines), and open without leave to delete it on
        Windows. Whoever writes the file opens it by its name, as usual. */
    class HeldFile
    {
    public:
        ~HeldFile();

        const juce::File& getFile() const noexcept { return file; }

        /** Readies the file to be moved: Windows moves a file only once
            nothing holds it, so there it is let go; elsewhere it stays
            held until this object is destroyed. */
        void prepareForMove();

        /** Removes the file, and lets go of it. */
        void remove();

    private:
        friend std::unique_ptr<HeldFile> createHeldFile (const juce::File&, juce::String&);
        HeldFile (const juce::File& heldFile, juce::pointer_sized_int heldHandle) : file (heldFile), handle (heldHandle) {}

        void release();

        juce::File file;
        juce::pointer_sized_int handle;
        bool held = true;

        JUCE_DECLARE_NON_COPYABLE (HeldFile)
    };

    /** Creates an empty file where nothing has the name yet, and holds it.
        Null with an empty error when something has the name, or took it
        before the file could be held; null with the reason when the file
        cannot be made. */
    std::unique_ptr<HeldFile> createHeldFile (const juce::File& file, juce::String& error);

    /** What removeIfAbandoned did. */
    enum class AbandonedFile
    {
        removed,
        leftAlone,  ///< held by a run, on this machine or another; or gone, or not a file
        failed
    };

    /** Removes a file that a run created with createHeldFile, where no run
        holds it any longer; a file still held is left as it is. Where the
        file system cannot say whether the file is held, it is left too,
        with the reason. */
    AbandonedFile removeIfAbandoned (const juce::File& file, juce::String& error);

    /** The most a file name may hold, in the units nameLength counts. */
    constexpr int maxNameLength = 255;

    /** The length of a file name as the system's limit counts it: bytes on
        POSIX systems, UTF-16 units on Windows. */
    int nameLength (const juce::String& name);

    /** How moving a finished output into place went. */
    enum class MoveResult
    {
        moved,
        targetExists,
        failed
    };

    /** Renames a file to a target in the same folder, but never over an
        existing file: when the target exists, nothing is moved. The file
        loses the mark markAsTemporary gave it. */
    MoveResult moveWithoutReplacing (const juce::File& from, const juce::File& to, juce::String& error);

    /** Whether a finished output may take the place of what a path names. */
    enum class Replaceable
    {
        yes,                ///< a regular file that may be written, or nothing at all
        notARegularFile,    ///< a folder, a link, a device...
        readOnly
    };

    Replaceable canReplace (const juce::File& target);

    /** Why a target that canReplace refuses is not replaced: "X is read-only",
        "X is not a regular file"; an empty text for one it allows. */
    juce::String describeRefusal (Replaceable refusal, const juce::File& target);

    /** Renames a file to a target in the same folder, taking the place of a
        file there in one step, so that the old file stays whole until the
        new one is. Only what canReplace allows is replaced; otherwise, or
        when the rename fails, nothing is moved and error says why. The file
        loses the mark markAsTemporary gave it. */
    MoveResult moveReplacing (const juce::File& from, const juce::File& to, juce::String& error);

    /** How makeDurable went: for each file, and each folder, in turn, an
        empty text where the system says it is durable, else its reason. */
    struct Durability
    {
        juce::StringArray files, folders;
    };

    /** Makes what has been written to the files durable, and the entries of
        the folders (see makeEntriesDurable): they are on the disk when this
        returns, so that a rename after it never leaves a file's name on a
        file without its data once the machine stops. Where the system can,
        all of it costs the work of one (syncfs on Linux, which also writes
        every entry of the file system out). */
    Durability makeDurable (const std::vector<juce::File>& files, const std::vector<juce::File>& folders = {});

    /** Makes the entries of a folder durable: a file renamed into it, a
        folder made in it. On Windows the renames ask to be written through
        (MOVEFILE_WRITE_THROUGH), which the file system does before it
        answers, so there is nothing left to do there. */
    bool makeEntriesDurable (const juce::File& folder, juce::String& error);

    /** Creates one folder whose parent exists, never the parent itself.
        True when the folder exists afterwards; otherwise false, with the
        reason. */
    bool createFolder (const juce::File& folder, juce::String& error);

    /** Hides a temporary file that is being written, where a name beginning
        with a dot does not hide it already. */
    void markAsTemporary (const juce::File& file);

    /** A file's path as another program is to be given it. On Windows, a path
        past the old limit of 260 characters is given in the form that lifts
        the limit ("\\?\C:\..."), which a program that does not declare
        itself aware of long paths still opens. */
    juce::String pathForProgram (const juce::File& file);

    /** True when the file is there and the system would run it as a program. */
    bool isRunnable (const juce::File& program);

    /** The name a program called name has on this system ("lame", "lame.exe"). */
    juce::String programFileName (const juce::String& name);

    /** The first runnable program of that name in a folder of the search
        path (PATH), or an empty file. Only absolute folders are searched. */
    juce::File findOnSearchPath (const juce::String& name);
}
