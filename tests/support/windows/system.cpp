#include "support/system.h"

#include "platform/files.h"

#include <windows.h>

namespace testing_support
{
    juce::File standInEncoder (const juce::File& folder, const juce::String& behaviour)
    {
        const auto copy = folder.getChildFile (PlatformFiles::programFileName (behaviour));
        juce::File (TLK_STAND_IN_ENCODER_PATH).copyFileTo (copy);
        return copy;
    }

    bool makeHardLink (const juce::File& existing, const juce::File& link)
    {
        // The new name comes first, the existing file second; zero means failure.
        return CreateHardLinkW (link.getFullPathName().toWideCharPointer(), existing.getFullPathName().toWideCharPointer(),
                                nullptr) != 0;
    }

    juce::String crashedEncoderReason()
    {
        return "crashed (exception 0xC0000005)";
    }

    bool thisThreadRunsBelowNormal()
    {
        return GetThreadPriority (GetCurrentThread()) < THREAD_PRIORITY_NORMAL;
    }

    bool processIsAlive (int processId)
    {
        const auto process = OpenProcess (SYNCHRONIZE, FALSE, (DWORD) processId);

        if (process == nullptr)
            return false;

        // A zero wait times out only while the process still runs; an ended process is signalled.
        const auto running = WaitForSingleObject (process, 0) == WAIT_TIMEOUT;
        CloseHandle (process);
        return running;
    }

    juce::String replaceWithSomethingNotAFile (const juce::File& file)
    {
        // The file goes first, since a folder cannot take a name a file still holds.
        file.deleteFile();
        file.createDirectory();
        return "it is a folder, not a file";
    }
}
