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
    for (;;)
    {
        std::vector<Waiting> batch;

        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return closed || ! waiting.empty(); });

            if (waiting.empty())
                return;

            std::move (waiting.begin(), waiting.end(), std::back_inserter (batch));
            waiting.clear();
        }

        changed.notify_all();
        commit (batch);
    }
}

void OutputCommitter::commit (std::vector<Waiting>& batch)
{
    std::vector<juce::File> files;

    for (const auto& output : batch)
        files.push_back (output.conversion->getTemporaryFile());

    const auto syncErrors = PlatformFiles::makeDurable (files);
    std::vector<bool> inPlace (batch.size());
    std::vector<juce::File> folders;

    for (size_t i = 0; i < batch.size(); ++i)
    {
        auto& conversion = *batch[i].conversion;

        try
        {
            inPlace[i] = conversion.moveIntoPlace (syncErrors[(int) i]);
        }
        catch (...)
        {
            inPlace[i] = conversion.fail (describeCaughtException());
        }

        if (inPlace[i])
        {
            const auto folder = conversion.getOutputFile().getParentDirectory();

            if (std::find (folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back (folder);
        }
    }

    std::vector<juce::String> folderErrors;

    for (const auto& folder : folders)
        PlatformFiles::makeEntriesDurable (folder, folderErrors.emplace_back());

    for (size_t i = 0; i < batch.size(); ++i)
    {
        auto& conversion = *batch[i].conversion;

        if (inPlace[i])
        {
            const auto folder = std::find (folders.begin(), folders.end(), conversion.getOutputFile().getParentDirectory());
            inPlace[i] = conversion.noteNameDurability (folderErrors[(size_t) (folder - folders.begin())]);
        }

        batch[i].onCommitted (conversion, inPlace[i]);
    }
}
