#include "platform/files.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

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
