/*
 * Lists dropped paths on one background thread that the first add starts. add queues each path
 * with its tag and wakes the thread; run takes the items one at a time, hands each to PathListing,
 * passes the files found to onFound, and calls onIdle once the queue has drained. One mutex guards
 * the queue and the listing and quitting flags, and the condition variable wakes the thread for
 * new items or for stop. Both callbacks run on the lister's thread without the lock held.
 */
#include "folder_lister.h"

FolderLister::FolderLister (const AudioFormats& audioFormats, FoundCallback foundCallback, IdleCallback idleCallback)
    : formats (audioFormats),
      onFound (std::move (foundCallback)),
      onIdle (std::move (idleCallback))
{
}

FolderLister::~FolderLister()
{
    stop();
}

void FolderLister::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock so that run's wait and its check before each file both see it; once
        // it is set, add refuses new items and cannot start the thread again.
        quitting = true;
        queue.clear();
    }

    wake.notify_all();

    // Not joinable when add was never called, because the thread starts lazily; a second stop,
    // from the destructor after an explicit one, finds the thread already joined.
    if (thread.joinable())
        thread.join();
}

void FolderLister::add (const juce::StringArray& paths, juce::uint32 tag)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (quitting)
            return;

        for (const auto& path : paths)
            queue.emplace_back (path, tag);

        if (! thread.joinable())
            thread = std::thread ([this] { run(); });
    }

    wake.notify_all();
}

void FolderLister::forgetQueued()
{
    const std::lock_guard<std::mutex> guard (lock);
    queue.clear();
}

bool FolderLister::isBusy() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return listing || ! queue.empty();
}

void FolderLister::run()
{
    juce::Thread::setCurrentThreadName ("tlkConvert list folders");

    for (;;)
    {
        std::pair<juce::String, juce::uint32> item;

        {
            std::unique_lock<std::mutex> guard (lock);
            // The predicate covers spurious wakeups and a notify that came before the wait;
            // quitting wins over queued items.
            wake.wait (guard, [this] { return quitting || ! queue.empty(); });

            if (quitting)
                return;

            item = queue.front();
            queue.pop_front();
            // Set under the same lock as the pop, so isBusy never sees an empty queue and listing
            // false while this item is being listed.
            listing = true;
        }

        const auto isQuitting = [this]
        {
            const std::lock_guard<std::mutex> guard (lock);
            return quitting;
        };

        // What is passed over goes without a word: the list shows what it takes.
        PathListing::list (juce::File (item.first), formats,
                           [&] (const FoundFile& found) { return ! isQuitting() && onFound (found, item.second); },
                           [] (const juce::String&) {});

        bool idle = false;

        {
            const std::lock_guard<std::mutex> guard (lock);
            listing = false;
            // Idle only when nothing is queued: a drop added during this listing delays onIdle
            // until that drop is listed too, and no onIdle is sent while stopping.
            idle = queue.empty() && ! quitting;
        }

        if (idle && onIdle != nullptr)
            onIdle();
    }
}
