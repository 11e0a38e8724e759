#pragma once

#include "file_conversion.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

/** Moves a run's complete outputs into place, so that its workers go on to
    their next files while the disk catches up with the last ones.

    Each output's data are made durable before it is renamed into place, and
    its folder's entries after it, as the single-file FileConversion::finish
    does; but the committer does that for every output handed to it since it
    last looked, at once: one sync of the file system for all their data
    where the system allows it, then every rename, then one sync of each
    folder the outputs went into. While those syncs run, the workers convert
    the next files, and the more outputs are waiting, the more each sync
    covers.
*/
class OutputCommitter
{
public:
    /** Called on the committer's thread once an output is in place, durably
        (converted is true), or has failed, with the reason in the
        conversion. */
    using Committed = std::function<void (FileConversion&, bool converted)>;

    /** Hands over a complete output (see FileConversion::convert). Waits
        while many are waiting already, so that a disk slower than the
        workers holds them up rather than piling up complete outputs. */
    void add (std::unique_ptr<FileConversion> completed, Committed onCommitted);

    /** Takes no more outputs: run returns once it has committed those it has. */
    void close();

    /** Commits what it is handed until it is closed and has nothing left. */
    void run();

private:
    struct Waiting
    {
        std::unique_ptr<FileConversion> conversion;
        Committed onCommitted;
    };

    static void commit (std::vector<Waiting>& batch);

    static constexpr size_t mostWaiting = 256;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Waiting> waiting;
    bool closed = false;
};
