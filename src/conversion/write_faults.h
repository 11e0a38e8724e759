#pragma once

#include <juce_core/juce_core.h>

/** Write failures on demand, for tests: a full disk, or a folder that
    refuses writes, which a test running as root cannot otherwise bring
    about (root writes into a read-only folder, and a test should not fill
    a real disk).

    A test installs a fault for as long as a Scope lives:

        {
            WriteFaults::Scope fault (WriteFaults::Kind::diskFull, 100000);
            // Every output file written now takes its first 100,000 bytes,
            // then its writes fail with the system's text for ENOSPC
            // ("No space left on device").
        }

    With Kind::refused the writes fail with the text for EROFS instead, and
    with Kind::outOfMemory the write throws std::bad_alloc, as a library
    that runs out of memory would; 0 bytes makes the first write fail. The fault holds for every output
    file, on every thread, and counts each file's bytes separately.

    Whatever writes output files asks allowedBytes before each write of the
    file's contents; ReportingOutputStream does, and so must any other
    writer of output files, so that one test seam covers them all.
*/
namespace WriteFaults
{
    enum class Kind
    {
        diskFull,
        refused,
        outOfMemory
    };

    class Scope
    {
    public:
        Scope (Kind kind, juce::int64 bytesBeforeFailing);
        ~Scope();

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    /** How many of numBytes an output file that holds bytesWritten so far
        may take; when fewer than numBytes, error says what the system would
        have said (or std::bad_alloc is thrown). Without a fault installed,
        all of them. */
    size_t allowedBytes (juce::int64 bytesWritten, size_t numBytes, juce::String& error);
}
