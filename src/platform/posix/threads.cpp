#include "platform/threads.h"

#if defined (__APPLE__)
 #include <pthread.h>
 #include <sys/qos.h>
#else
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace
{
    constexpr int workerNiceness = 10;
}

namespace PlatformThreads
{
    void lowerThisThreadsPriority()
    {
       #if defined (__APPLE__)
        pthread_set_qos_class_self_np (QOS_CLASS_UTILITY, 0);
       #else
        // The framework's thread priorities change nothing for ordinary
        // threads here; a thread's own nice value does, and an encoder child
        // started from the thread inherits it.
        ::setpriority (PRIO_PROCESS, (id_t) ::syscall (SYS_gettid), workerNiceness);
       #endif
    }
}
