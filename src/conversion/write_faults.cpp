/*
 * Keeps one process-wide fault, a byte limit and a kind in two atomics, which a Scope sets when
 * made and clears when destroyed; allowedBytes reads them on every call, and once a file's next
 * write would pass the limit it throws or returns only the bytes still allowed, with the system's
 * error text.
 */
#include "write_faults.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

namespace
{
    constexpr juce::int64 noFault = -1;

    std::atomic<juce::int64> limit { noFault };
    std::atomic<WriteFaults::Kind> faultKind { WriteFaults::Kind::diskFull };
}

namespace WriteFaults
{
    Scope::Scope (Kind kind, juce::int64 bytesBeforeFailing)
    {
        // One fault at a time: a second scope would end the first one's fault early.
        jassert (limit.load() == noFault);

        faultKind = kind;
        limit = juce::jmax ((juce::int64) 0, bytesBeforeFailing);
    }

    Scope::~Scope()
    {
        limit = noFault;
    }

    size_t allowedBytes (juce::int64 bytesWritten, size_t numBytes, juce::String& error)
    {
        const auto bytesBeforeFailing = limit.load();

        if (bytesBeforeFailing == noFault || bytesWritten + (juce::int64) numBytes <= bytesBeforeFailing)
            return numBytes;

        if (faultKind.load() == Kind::outOfMemory)
            throw std::bad_alloc();

        error = std::strerror (faultKind.load() == Kind::diskFull ? ENOSPC : EROFS);
        // A file already past the limit gets 0. For example, with a limit of 100, 90 bytes written
        // and 20 asked for, 10 are allowed.
        return (size_t) juce::jmax ((juce::int64) 0, bytesBeforeFailing - bytesWritten);
    }
}
