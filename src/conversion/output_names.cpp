/*
 * Claims output names for a run under one mutex shared by all its threads: each claim turns a name
 * into a comparison key, passes over names on disk, kept for another source or already claimed,
 * and records the one it hands out. numbered builds the "name (n).ext" alternatives that claim
 * walks through, and createFoldersBelow makes a missing chain of subfolders from the root down,
 * making each new folder's entry durable in its parent.
 */
#include "output_names.h"

#include "platform/files.h"

juce::File OutputNames::numbered (const juce::File& wanted, int number)
{
    // Zero stands for the wanted name itself, so claim tries it first; Kick.wav with 2 gives Kick
    // (2).wav.
    if (number == 0)
        return wanted;

    return wanted.getSiblingFile (wanted.getFileNameWithoutExtension()
                                  + " (" + juce::String (number) + ")"
                                  + wanted.getFileExtension());
}

OutputNames::OutputNames() : comparison (exactComparison)
{
}

OutputNames::OutputNames (const NameComparison& nameComparison) : comparison (nameComparison)
{
}

void OutputNames::keepForItsSource (const juce::File& name)
{
    const auto key = comparison.keyOf (name);
    const std::lock_guard<std::mutex> guard (lock);
    kept.insert (key);
}

juce::File OutputNames::claim (const juce::File& wanted)
{
    for (int number = 0;; ++number)
    {
        const auto candidate = numbered (wanted, number);
        const auto key = comparison.keyOf (candidate);

        // The disk is asked outside the lock, so slow file system calls do not hold up other
        // threads; the lock guards only the two sets.
        if (PlatformFiles::isNameTaken (candidate))
            continue;

        const std::lock_guard<std::mutex> guard (lock);

        // insert fails when another thread claimed this key first, and the loop goes on to the
        // next number.
        if (kept.count (key) == 0 && claimed.insert (key).second)
            return candidate;
    }
}

juce::File OutputNames::claimPreferring (const juce::File& preferred, const juce::File& wanted)
{
    if (! PlatformFiles::isNameTaken (preferred))
    {
        const auto key = comparison.keyOf (preferred);
        const std::lock_guard<std::mutex> guard (lock);

        // Unlike claim, this does not consult the kept names, so a preferred name kept for its own
        // source still succeeds.
        if (claimed.insert (key).second)
            return preferred;
    }

    return claim (wanted);
}

bool OutputNames::claimExactly (const juce::File& name)
{
    const auto key = comparison.keyOf (name);
    const std::lock_guard<std::mutex> guard (lock);
    // The disk is not asked: an existing file under this name is either absent or meant to be
    // replaced by the caller.
    return claimed.insert (key).second;
}

bool createFoldersBelow (const juce::File& root, const juce::File& folder, juce::String& error)
{
    // Checking root first means a destination that has gone creates nothing rather than being
    // rebuilt.
    if (! root.isDirectory())
    {
        error = "the destination folder " + root.getFullPathName() + " does not exist";
        return false;
    }

    if (folder == root)
        return true;

    if (! folder.isAChildOf (root))
    {
        error = folder.getFullPathName() + " is not inside " + root.getFullPathName();
        return false;
    }

    // Recursing on the parent first builds the chain top-down, so each folder's parent exists
    // before it is made; the recursion ends at root, where folder == root returns true.
    if (! createFoldersBelow (root, folder.getParentDirectory(), error))
        return false;

    if (folder.isDirectory())
        return true;

    // The framework's createDirectory would also recreate missing parents,
    // the chosen folder among them.
    if (! PlatformFiles::createFolder (folder, error))
    {
        error = "the folder " + folder.getFullPathName() + " could not be created: " + error;
        return false;
    }

    // A new folder is an entry in its parent, which has to outlast the
    // machine stopping as the names of the files renamed into it do.
    if (PlatformFiles::makeEntriesDurable (folder.getParentDirectory(), error))
        return true;

    error = "the folder " + folder.getFullPathName() + " could not be made durable: " + error;
    return false;
}
