#include "support/system.h"

#include "platform/files.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support
{
    juce::File standInEncoder (const juce::File& folder, const juce::String& behaviour)
    {
        const auto copy = folder.getChildFile (PlatformFiles::programFileName (behaviour));
        juce::File (TLK_STAND_IN_ENCODER_PATH).copyFileTo (copy);
        copy.setExecutePermission (true);
        return copy;
    }

    bool makeHardLink (const juce::File& existing, const juce::File& link)
    {
        return ::link (existing.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
    }

    juce::String crashedEncoderReason()
    {
        return "was ended by signal 9";
    }

    bool thisThreadRunsBelowNormal()
    {
        // The thread id from the gettid syscall makes getpriority read this thread's nice value;
        // above 0 means below normal.
        return ::getpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid)) > 0;
    }

    bool processIsAlive (int processId)
    {
        // Signal 0 sends nothing and only checks that the process exists.
        if (processId <= 0 || ::kill (processId, 0) != 0)
            return false;

        // A zombie runs no more; an orphan stays one where nothing reaps it.
        const juce::File stat ("/proc/" + juce::String (processId) + "/stat");
        // The state letter follows the last ')', since the command name before it may itself hold
        // parentheses; without a stat file the process counts as alive.
        return ! stat.existsAsFile() || ! stat.loadFileAsString().fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
    }

    juce::String replaceWithSomethingNotAFile (const juce::File& file)
    {
        // The old file goes first because mkfifo fails on a path that already exists.
        file.deleteFile();
        ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
        return "it is a named pipe, not a regular file";
    }
}
