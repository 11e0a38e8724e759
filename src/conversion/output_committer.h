#pragma once

#include "file_conversion.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

/** Moves a run's complete outputs into place, so that its workers go on to
    their next files while the disk catches up with the last ones.

    Each output's data are made durable before it is renamed into place, and
    its folder's entries after it, as the single-file FileConversion::finish
    does; but the committer works in rounds, each for every output handed to
    it since the last: one sync makes their data durable, and also the names
    that the round before gave its outputs, which are then reported; then the
    new outputs are renamed into place, for the next round to make their
    names durable. Where the system allows it, that sync is one for the whole
    file system (see PlatformFiles::makeDurable). While it runs, the workers
    convert the next files, and the more outputs are waiting, the more each
    sync covers; rounds keep a short distance, so that many short files
    share each sync.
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

    /** Makes the data of a batch of outputs durable, with the names of
        those moved into place in the round before, which it reports; moves
        the batch into place, and gives back those moved. */
    static std::vector<Waiting> commit (std::vector<Waiting>& batch, std::vector<Waiting>& renamed);

    static constexpr size_t mostWaiting = 256;
    static constexpr std::chrono::milliseconds shortestRound { 10 };

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Waiting> waiting;
    bool closed = false;
};
