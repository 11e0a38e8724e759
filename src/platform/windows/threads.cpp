#include "platform/threads.h"

#include <windows.h>

namespace PlatformThreads
{
    void lowerThisThreadsPriority()
    {
        // An encoder started from a lowered thread is given the matching
        // priority class when it starts (see EncoderProcess).
        SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    }
}
