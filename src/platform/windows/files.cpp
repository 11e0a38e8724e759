/*
 * Implements the Windows side of the program's file handling: opening an input that must be a
 * regular file on a disk, telling files apart by volume and index, creating and holding temporary
 * outputs, and moving them into place with or without replacing. Every path goes through widePath
 * to the wide-character system calls. Flushes and renames go through the fileCalls() table, so a
 * test can put its own functions in their place. A HeldFile keeps a handle open without delete
 * sharing, so the file can be neither deleted nor renamed until prepareForMove or remove releases
 * it. markAsTemporary hides an output, and both moves clear that flag again before the rename.
 */
#include "platform/files.h"

#include "platform/source_file_stream.h"
#include "file_calls.h"
#include "system_error.h"

namespace
{
    // Copies the full path into an owned wide string, so the characters outlive the temporary
    // juce::String they came from.
    std::wstring widePath (const juce::File& file)
    {
        return file.getFullPathName().toWideCharPointer();
    }

    // Owns the handle it is given and closes it when destroyed; the size is fixed when the file is
    // opened and is not read again.
    class WindowsSourceFileStream : public SourceFileStream
    {
    public:
        WindowsSourceFileStream (HANDLE fileHandle, juce::int64 size) : SourceFileStream (size), handle (fileHandle) {}

        ~WindowsSourceFileStream() override
        {
            CloseHandle (handle);
        }

    private:
        // Returns the number of bytes read, or 0 when ReadFile fails.
        int readSome (void* destination, int maxBytes) override
        {
            DWORD got = 0;
            return ReadFile (handle, destination, (DWORD) maxBytes, &got, nullptr) ? (int) got : 0;
        }

        // Seeks to an absolute position counted from the start of the file; SetFilePointerEx
        // returns nonzero on success.
        bool seekTo (juce::int64 newPosition) override
        {
            LARGE_INTEGER distance;
            distance.QuadPart = newPosition;
            return SetFilePointerEx (handle, distance, nullptr, FILE_BEGIN) != 0;
        }

        HANDLE handle;

        JUCE_DECLARE_NON_COPYABLE (WindowsSourceFileStream)
    };

    // Turns a system error code into a reason shown to the user; a name the system rejects is
    // reported as a file that does not exist.
    juce::String whyNotOpened (DWORD code)
    {
        switch (code)
        {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:          return "the file does not exist";
            case ERROR_CANT_RESOLVE_FILENAME: return "the file cannot be opened: its path is a symbolic link that leads back to itself";
            case ERROR_ACCESS_DENIED:         return "the file cannot be opened: permission denied";
            default:                          return "the file cannot be opened: " + describeSystemError (code);
        }
    }

    juce::String whyNotRegular (DWORD fileType)
    {
        switch (fileType)
        {
            case FILE_TYPE_PIPE: return "it is a named pipe, not a regular file";
            case FILE_TYPE_CHAR: return "it is a character device, not a regular file";
            default:             return "it is not a regular file";
        }
    }

    /** True when the system would take the path as a device (NUL, COM1,
        CONIN$, a named pipe) rather than as a file on a disk: its full form
        is then in the device namespace. */
    bool namesADevice (const std::wstring& path)
    {
        // The first call, with no buffer, returns the length the full path needs including its
        // terminator; the second returns the length without it, so the resize drops the trailing
        // null.
        const auto length = GetFullPathNameW (path.c_str(), 0, nullptr, nullptr);

        if (length == 0)
            return false;

        std::wstring full (length, L'\0');
        full.resize (GetFullPathNameW (path.c_str(), length, full.data(), nullptr));
        // A search starting at position 0 tests for a prefix: "NUL" becomes "\\.\NUL" and is
        // caught here.
        return full.rfind (L"\\\\.\\", 0) == 0;
    }

    /** A rename keeps the attributes, and a finished file must not stay hidden. */
    void unhide (const std::wstring& path)
    {
        const auto attributes = GetFileAttributesW (path.c_str());

        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN) == 0)
            return;

        // A file whose only attribute was hidden gets FILE_ATTRIBUTE_NORMAL, the value that stands
        // for no attributes.
        const auto cleared = attributes & ~(DWORD) FILE_ATTRIBUTE_HIDDEN;
        SetFileAttributesW (path.c_str(), cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL);
    }
}

// One table for the whole process, made on first use; a test changes its members to see the calls.
FileCalls& fileCalls()
{
    static FileCalls calls;
    return calls;
}

namespace PlatformFiles
{
    // Checks run from cheapest to surest: device name, attributes by path, folder, then the open
    // itself, and the open handle is checked again so the verdict is about the object that is
    // actually read.
    std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file, juce::String& failure)
    {
        const auto path = widePath (file);

        // Looked at before opening, because opening some devices already does something.
        if (namesADevice (path))
        {
            failure = "it is a device, not a regular file";
            return {};
        }

        WIN32_FILE_ATTRIBUTE_DATA attributes {};

        if (! GetFileAttributesExW (path.c_str(), GetFileExInfoStandard, &attributes))
        {
            failure = whyNotOpened (GetLastError());
            return {};
        }

        if ((attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        {
            failure = "it is a folder, not a file";
            return {};
        }

        // Others may go on reading, writing, renaming or deleting the file,
        // as they may on other systems.
        const auto handle = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
        {
            failure = whyNotOpened (GetLastError());
            return {};
        }

        BY_HANDLE_FILE_INFORMATION information {};

        if (const auto fileType = GetFileType (handle); fileType != FILE_TYPE_DISK)
            failure = whyNotRegular (fileType);
        else if (! GetFileInformationByHandle (handle, &information))
            failure = whyNotOpened (GetLastError());
        else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            failure = "it is a folder, not a file";

        // The failure string must be empty on entry: any text already in it makes this step close
        // the handle and return nothing.
        if (failure.isNotEmpty())
        {
            CloseHandle (handle);
            return {};
        }

        // Joins the two 32-bit halves: a high part of 1 and a low part of 0 give 4294967296 bytes.
        const auto size = ((juce::int64) information.nFileSizeHigh << 32) | (juce::int64) information.nFileSizeLow;
        return std::make_unique<WindowsSourceFileStream> (handle, size);
    }

    // Returns 0 when the attributes cannot be read, the same as for an empty file; a folder is not
    // told apart here.
    juce::int64 getRegularFileSize (const juce::File& file)
    {
        WIN32_FILE_ATTRIBUTE_DATA attributes {};

        if (! GetFileAttributesExW (widePath (file).c_str(), GetFileExInfoStandard, &attributes))
            return 0;

        return ((juce::int64) attributes.nFileSizeHigh << 32) | (juce::int64) attributes.nFileSizeLow;
    }

    // Tells whether two paths name the same file by volume serial number and file index, without
    // opening the file for reading.
    FileIdentity identify (const juce::File& path)
    {
        FileIdentity identity;

        // No access asked for: only the file's information is read, and a
        // folder opens too with backup semantics.
        const auto handle = CreateFileW (widePath (path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
        {
            const auto code = GetLastError();

            // A missing file leaves the identity as it was default-constructed; a name that exists
            // but cannot be opened is marked unknown rather than missing.
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_INVALID_NAME
                && GetFileAttributesW (widePath (path).c_str()) != INVALID_FILE_ATTRIBUTES)
                identity.status = FileIdentity::Status::unknown;

            return identity;
        }

        BY_HANDLE_FILE_INFORMATION information {};
        const auto read = GetFileInformationByHandle (handle, &information) != 0;
        CloseHandle (handle);

        // Read even when the query failed: the zeroed information then gives index 0 and the
        // status below becomes unknown.
        identity.volume = information.dwVolumeSerialNumber;
        identity.index = ((juce::uint64) information.nFileIndexHigh << 32) | (juce::uint64) information.nFileIndexLow;

        // Some network redirectors give every file the index 0.
        identity.status = read && identity.index != 0 ? FileIdentity::Status::known : FileIdentity::Status::unknown;
        return identity;
    }

    bool isNameTaken (const juce::File& path)
    {
        // Reparse points are not followed: a link that leads nowhere has its name too.
        return GetFileAttributesW (widePath (path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // CREATE_NEW fails when anything already has the name, so success means this call made the
    // file; the handle is closed at once.
    bool createNewFile (const juce::File& file)
    {
        const auto handle = CreateFileW (widePath (file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        CloseHandle (handle);
        return true;
    }

    HeldFile::~HeldFile()
    {
        release();
    }

    // The exchange makes a second call do nothing, so a release or remove followed by the
    // destructor closes the handle only once.
    void HeldFile::release()
    {
        if (std::exchange (held, false))
            CloseHandle ((HANDLE) handle);
    }

    void HeldFile::prepareForMove()
    {
        // Another run may take the file for abandoned in the moment before
        // it is moved; the move then fails, and nothing is lost.
        release();
    }

    void HeldFile::remove()
    {
        // Nothing deletes the file while this handle holds it, this process
        // included.
        release();
        DeleteFileW (widePath (file).c_str());
    }

    // Returns nothing with the error left empty when the name is taken, so the caller can try
    // another name; any other failure fills the error.
    std::unique_ptr<HeldFile> createHeldFile (const juce::File& file, juce::String& error)
    {
        // Reading and writing are shared, for the encoder that writes the
        // file and for the flush before it is moved; deleting and renaming
        // are not, which is what holds it.
        const auto handle = CreateFileW (widePath (file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
        {
            if (const auto code = GetLastError(); code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
                error = describeSystemError (code);

            return {};
        }

        // The handle is kept as an integer and cast back to a HANDLE in release.
        return std::unique_ptr<HeldFile> (new HeldFile (file, (juce::pointer_sized_int) handle));
    }

    // Folders and reparse points are never deleted; a file is deleted only when no open handle
    // refuses delete sharing, which a HeldFile's handle does.
    AbandonedFile removeIfAbandoned (const juce::File& file, juce::String& error)
    {
        const auto path = widePath (file);
        const auto attributes = GetFileAttributesW (path.c_str());

        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            return AbandonedFile::leftAlone;

        if (DeleteFileW (path.c_str()))
            return AbandonedFile::removed;

        const auto code = GetLastError();

        // A run that still writes the file holds it without leave to delete.
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return AbandonedFile::leftAlone;

        error = describeSystemError (code);
        return AbandonedFile::failed;
    }

    // Counts UTF-16 code units, as the system measures names: a character beyond the Basic
    // Multilingual Plane counts as 2.
    int nameLength (const juce::String& name)
    {
        return (int) (juce::CharPointer_UTF16::getBytesRequiredFor (name.getCharPointer()) / sizeof (juce::CharPointer_UTF16::CharType));
    }

    MoveResult moveWithoutReplacing (const juce::File& from, const juce::File& to, juce::String& error)
    {
        const auto source = widePath (from);
        const auto target = widePath (to);
        unhide (source);

        // Without MOVEFILE_REPLACE_EXISTING, an existing target is never replaced.
        if (fileCalls().moveFileEx (source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
            return MoveResult::moved;

        const auto code = GetLastError();

        // An existing target is reported apart from other failures, so the caller can choose
        // another name rather than give up.
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
            return MoveResult::targetExists;

        error = describeSystemError (code);
        return MoveResult::failed;
    }

    // A missing target is replaceable; folders, reparse points and devices are refused outright,
    // and a read-only file is refused with its own reason.
    Replaceable canReplace (const juce::File& target)
    {
        const auto attributes = GetFileAttributesW (widePath (target).c_str());

        if (attributes == INVALID_FILE_ATTRIBUTES)
            return Replaceable::yes;

        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
            return Replaceable::notARegularFile;

        return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? Replaceable::readOnly : Replaceable::yes;
    }

    MoveResult moveReplacing (const juce::File& from, const juce::File& to, juce::String& error)
    {
        if (const auto refusal = canReplace (to); refusal != Replaceable::yes)
        {
            error = describeRefusal (refusal, to);
            return MoveResult::failed;
        }

        const auto source = widePath (from);
        unhide (source);

        // One step: the old file stays whole until the new one takes its place.
        if (fileCalls().moveFileEx (source.c_str(), widePath (to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return MoveResult::moved;

        error = describeSystemError (GetLastError());
        return MoveResult::failed;
    }

    // Gives exactly one entry per file, in the same order, an empty string meaning the flush
    // succeeded and any other text being the system's reason for failing.
    Durability makeDurable (const std::vector<juce::File>& files, const std::vector<juce::File>& folders)
    {
        Durability durability;

        for (const auto& file : files)
        {
            // Flushing needs a handle that may write; the file's cached data
            // are flushed whichever handle wrote them.
            const auto handle = CreateFileW (widePath (file).c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

            if (handle == INVALID_HANDLE_VALUE)
            {
                durability.files.add (describeSystemError (GetLastError()));
                continue;
            }

            const auto flushed = fileCalls().flushFileBuffers (handle) != 0;
            const auto code = flushed ? (DWORD) ERROR_SUCCESS : GetLastError();
            CloseHandle (handle);
            durability.files.add (flushed ? juce::String() : describeSystemError (code));
        }

        // The renames into them were written through.
        for (size_t i = 0; i < folders.size(); ++i)
            durability.folders.add ({});

        return durability;
    }

    // Makes no call and reports success on this system, as the renames already asked for
    // write-through.
    bool makeEntriesDurable (const juce::File&, juce::String&)
    {
        return true;
    }

    // An existing folder counts as success, but only when the name really is a folder; if a file
    // holds the name, that is the reason given.
    bool createFolder (const juce::File& folder, juce::String& error)
    {
        const auto made = CreateDirectoryW (widePath (folder).c_str(), nullptr) != 0;
        const auto code = made ? (DWORD) ERROR_SUCCESS : GetLastError();

        if ((made || code == ERROR_ALREADY_EXISTS) && folder.isDirectory())
            return true;

        error = folder.existsAsFile() ? juce::String ("a file has its name") : describeSystemError (code);
        return false;
    }

    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is cleared before the hidden flag is
    // added; a missing file is left alone.
    void markAsTemporary (const juce::File& file)
    {
        const auto path = widePath (file);
        const auto attributes = GetFileAttributesW (path.c_str());

        if (attributes != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesW (path.c_str(), (attributes & ~(DWORD) FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_HIDDEN);
    }

    // Paths of MAX_PATH (260) characters or more get the long-path prefix: \\server\share\a
    // becomes \\?\UNC\server\share\a, and C:\a becomes \\?\C:\a.
    juce::String pathForProgram (const juce::File& file)
    {
        const auto path = file.getFullPathName();

        if (path.length() < MAX_PATH || path.startsWith ("\\\\?\\"))
            return path;

        // A share's path (\\server\share\...) takes the form's UNC variant.
        return path.startsWith ("\\\\") ? "\\\\?\\UNC\\" + path.substring (2) : "\\\\?\\" + path;
    }

    // Only an existing file with an .exe or .com extension counts as runnable.
    bool isRunnable (const juce::File& program)
    {
        return program.existsAsFile() && program.hasFileExtension ("exe;com");
    }

    juce::String programFileName (const juce::String& name)
    {
        return name + ".exe";
    }

    // Tries each folder of PATH in order and returns the first match, or an empty File when none
    // is found; relative and empty entries are skipped, so the current folder is never searched.
    juce::File findOnSearchPath (const juce::String& name)
    {
        const auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ";", {});

        for (auto folder : folders)
        {
            // Folders with spaces are often written in quotes.
            folder = folder.trim().unquoted();

            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (programFileName (name));

            if (isRunnable (candidate))
                return candidate;
        }

        return {};
    }
}
