#include "output_committer.h"

#include "caught_exception.h"
#include "platform/files.h"

#include <algorithm>

void OutputCommitter::add (std::unique_ptr<FileConversion> completed, Committed onCommitted)
{
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return waiting.size() < mostWaiting; });
        waiting.push_back ({ std::move (completed), std::move (onCommitted) });
    }

    changed.notify_all();
}

void OutputCommitter::close()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        closed = true;
    }

    changed.notify_all();
}

void OutputCommitter::run()
{
    std::vector<Waiting> renamed;
    auto roundStarted = std::chrono::steady_clock::now();

    for (;;)
    {
        std::vector<Waiting> batch;

        {
            std::unique_lock<std::mutex> guard (lock);

            // Rounds keep a short distance, so that with many short files
            // each sync covers many, and the syncs stay out of the workers'
            // way; a full queue, or the end, starts one at once.
            changed.wait_until (guard, roundStarted + shortestRound, [&] { return closed || waiting.size() >= mostWaiting / 2; });

            // Names still to make durable start a round without new outputs.
            changed.wait (guard, [&] { return closed || ! waiting.empty() || ! renamed.empty(); });

            if (waiting.empty() && renamed.empty())
                return;

            std::move (waiting.begin(), waiting.end(), std::back_inserter (batch));
            waiting.clear();
        }

        changed.notify_all();
        roundStarted = std::chrono::steady_clock::now();
        renamed = commit (batch, renamed);
    }
}

std::vector<OutputCommitter::Waiting> OutputCommitter::commit (std::vector<Waiting>& batch, std::vector<Waiting>& renamed)
{
    std::vector<juce::File> files, folders;

    for (const auto& output : batch)
        files.push_back (output.conversion->getTemporaryFile());

    for (const auto& output : renamed)
    {
        const auto folder = output.conversion->getOutputFile().getParentDirectory();

        if (std::find (folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back (folder);
    }

    // One round makes the new outputs' data durable, and the names the last
    // round gave its outputs.
    const auto durability = PlatformFiles::makeDurable (files, folders);

    for (auto& output : renamed)
    {
        auto& conversion = *output.conversion;
        const auto folder = std::find (folders.begin(), folders.end(), conversion.getOutputFile().getParentDirectory());
        const auto converted = conversion.noteNameDurability (durability.folders[(int) (folder - folders.begin())]);
        output.onCommitted (conversion, converted);
    }

    std::vector<Waiting> nowRenamed;

    for (size_t i = 0; i < batch.size(); ++i)
    {
        auto& conversion = *batch[i].conversion;
        bool moved = false;

        try
        {
            moved = conversion.moveIntoPlace (durability.files[(int) i]);
        }
        catch (...)
        {
            moved = conversion.fail (describeCaughtException());
        }

        if (moved)
            nowRenamed.push_back (std::move (batch[i]));
        else
            batch[i].onCommitted (conversion, false);
    }

    return nowRenamed;
}
