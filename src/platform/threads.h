#pragma once

/** Thread settings that each system makes its own way. */
namespace PlatformThreads
{
    /** Lowers the calling thread below the user interface's priority, far
        enough that a window answers at once while every core converts. An
        encoder program started from the thread runs at the lowered priority
        too. */
    void lowerThisThreadsPriority();
}
