#include "platform/files.h"
#include "platform/windows/file_calls.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <vector>
#include <windows.h>

using namespace testing_support;

// Names that Windows takes as devices rather than files, in any folder,
// are refused before they are opened: opening a port or the console already
// does something, and a device never ends. Older Windows versions, and
// Wine, take "nul.wav" as the device too; Windows 11 takes it as a file.
TEST (WindowsFiles, DeviceNamesAreRefusedWithoutBeingOpened)
{
    TemporaryFolder folder;

    for (const auto name : { "NUL", "CON", "COM1", "CONIN$" })
    {
        SCOPED_TRACE (name);
        juce::String failure;
        EXPECT_EQ (PlatformFiles::openRegularFile (folder[name], failure), nullptr);
        EXPECT_EQ (failure, "it is a device, not a regular file");
    }
}

// Whoever looks into the destination folder sees no half-written file.
TEST (WindowsFiles, ATemporaryFileIsHiddenUntilItIsMovedIntoPlace)
{
    TemporaryFolder folder;
    // Without a leading dot, which Wine shows as hidden of its own accord.
    const auto part = folder["song.flac.7e.part"];
    part.replaceWithText ("audio");

    EXPECT_EQ (GetFileAttributesW (part.getFullPathName().toWideCharPointer()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    PlatformFiles::markAsTemporary (part);
    EXPECT_NE (GetFileAttributesW (part.getFullPathName().toWideCharPointer()) & FILE_ATTRIBUTE_HIDDEN, 0u);

    juce::String error;
    ASSERT_EQ (PlatformFiles::moveWithoutReplacing (part, folder["song.flac"], error), PlatformFiles::MoveResult::moved) << error;
    EXPECT_EQ (GetFileAttributesW (folder["song.flac"].getFullPathName().toWideCharPointer()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

namespace
{
    // What the platform's files asked of the system while a test watched.
    struct WatchedCalls
    {
        static inline std::vector<DWORD> moveFlags;
        static inline int flushes = 0;
        static inline bool failFlushes = false;

        static BOOL WINAPI flush (HANDLE handle)
        {
            ++flushes;

            if (failFlushes)
            {
                SetLastError (ERROR_IO_DEVICE);
                return FALSE;
            }

            return FlushFileBuffers (handle);
        }

        static BOOL WINAPI move (LPCWSTR from, LPCWSTR to, DWORD flags)
        {
            moveFlags.push_back (flags);
            return MoveFileExW (from, to, flags);
        }

        WatchedCalls()
        {
            moveFlags.clear();
            flushes = 0;
            failFlushes = false;
            fileCalls() = { flush, move };
        }

        ~WatchedCalls()
        {
            fileCalls() = {};
        }
    };
}

// A file is flushed to the disk when it is made durable, and every move into
// place asks the system to write it through before it answers; a flush that
// fails says why.
TEST (WindowsFiles, OutputsAreFlushedAndMovedIntoPlaceWrittenThrough)
{
    TemporaryFolder folder;
    WatchedCalls watched;
    juce::String error;

    const auto part = folder["song.flac.7e.part"];
    part.replaceWithText ("audio");
    const auto durability = PlatformFiles::makeDurable ({ part }, { folder.get() });
    ASSERT_EQ (durability.files, juce::StringArray { "" });
    ASSERT_EQ (durability.folders, juce::StringArray { "" });
    EXPECT_EQ (WatchedCalls::flushes, 1);

    ASSERT_EQ (PlatformFiles::moveWithoutReplacing (part, folder["song.flac"], error), PlatformFiles::MoveResult::moved) << error;
    folder["again.part"].replaceWithText ("newer audio");
    ASSERT_EQ (PlatformFiles::moveReplacing (folder["again.part"], folder["song.flac"], error), PlatformFiles::MoveResult::moved) << error;
    EXPECT_EQ (folder["song.flac"].loadFileAsString(), "newer audio");

    ASSERT_EQ (WatchedCalls::moveFlags.size(), 2u);
    EXPECT_EQ (WatchedCalls::moveFlags[0], (DWORD) MOVEFILE_WRITE_THROUGH);
    EXPECT_EQ (WatchedCalls::moveFlags[1], (DWORD) (MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING));

    WatchedCalls::failFlushes = true;
    EXPECT_FALSE (PlatformFiles::makeDurable ({ folder["song.flac"] }).files[0].isEmpty());
}
