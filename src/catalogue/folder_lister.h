#pragma once

#include "path_listing.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

/** Lists dropped paths on a thread of its own, one drop after another in
    the order they came, so that a folder of thousands of files never holds
    up the message thread.

    Each dropped folder is walked (see FolderWalk); a dropped file that is
    not a folder passes as it is, with no subfolder. Every item carries a tag
    given when it was added; whoever receives the files uses it to drop what
    a later change has made stale. */
class FolderLister
{
public:
    /** Gets a file, its subfolder and the tag of the drop it came from, on
        the lister's thread; returns false to end the walk under way. */
    using FoundCallback = std::function<bool (const FoundFile&, juce::uint32 tag)>;

    /** Called on the lister's thread whenever it has nothing left to list. */
    using IdleCallback = std::function<void()>;

    FolderLister (const AudioFormats& formats, FoundCallback onFound, IdleCallback onIdle);

    /** Stops the listing. */
    ~FolderLister();

    /** Ends the listing under way, forgets what is queued and waits for the
        thread to end; nothing more is listed afterwards. */
    void stop();

    void add (const juce::StringArray& paths, juce::uint32 tag);

    /** Drops every item not listed yet. */
    void forgetQueued();

    /** True while any item is queued or being listed. */
    bool isBusy() const;

private:
    void run();

    const AudioFormats& formats;
    FoundCallback onFound;
    IdleCallback onIdle;

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<juce::String, juce::uint32>> queue;
    bool listing = false;
    bool quitting = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (FolderLister)
};
