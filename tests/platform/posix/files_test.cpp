#include "conversion/converter.h"
#include "support/audio_fixtures.h"
#include "support/one_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

// A pipe would wait for a writer, a device never ends, and a link that
// points to itself leads nowhere: each is refused before a byte is read,
// when the list reads its properties and when it is converted.
TEST (PosixFiles, WhatIsNotARegularFileIsRefusedWithoutBeingRead)
{
    TemporaryFolder folder;
    const auto out = folder["out"];
    out.createDirectory();

    const auto fifo = folder["pipe.wav"];
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto device = folder["zero.wav"];
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, false));

    const auto loop = folder["loop.flac"];
    ASSERT_EQ (symlink (loop.getFullPathName().toRawUTF8(), loop.getFullPathName().toRawUTF8()), 0);

    const std::pair<juce::File, const char*> cases[] = {
        { fifo, "it is a named pipe, not a regular file" },
        { device, "it is a character device, not a regular file" },
        { loop, "the file cannot be opened: its path is a symbolic link that leads back to itself" },
    };

    const AudioFormats formats;

    for (const auto& [file, reason] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        const auto type = formats.getFileType (file.getFullPathName());
        EXPECT_EQ (formats.readProperties (file, type).failure, reason);

        OutputNames names;
        EXPECT_EQ (convertOneFile (formats, file, 0, out, names).failure, reason);
    }

    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}
