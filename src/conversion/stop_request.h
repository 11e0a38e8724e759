#pragma once

#include <atomic>

/** Set by whoever wants the work to end early: a run's cancel, an
    interrupted tool, or a program that closes while a file is still read.
    Every open, header scan and read that can take long checks it, so that a
    stop takes effect within one step of work, whatever the phase. */
using StopRequest = std::atomic<bool>;

/** For work that nothing stops. */
inline const StopRequest neverStopped { false };
