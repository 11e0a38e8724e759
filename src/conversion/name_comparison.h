#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <unordered_map>

/** Compares output names as the file system of the folder they are in
    compares them: exactly, or without regard to case where it ignores case
    (Windows and macOS volumes, FAT, exFAT, NTFS or SMB mounts, casefolded
    ext4 folders). Nothing is assumed from the system the program runs on:
    each folder is asked once, as it is first needed, by looking up one of
    the names it holds in the other case, or a name made for the purpose
    when it holds none that tells. A folder that does not exist yet compares
    as the nearest one above it that does, whose rules it will inherit. */
class NameComparison
{
public:
    /** Names compared exactly as they are spelled. */
    NameComparison() = default;

    /** Names inside destination compared as the file systems there compare them. */
    explicit NameComparison (const juce::File& destination);

    /** A text that two files share exactly when their file systems take
        them for the same name. Safe to call from several threads. */
    juce::String keyOf (const juce::File& file) const;

    /** The key of a file inside the destination, without the destination's
        own path: the same wherever the destination is mounted. */
    juce::String relativeKeyOf (const juce::File& file) const;

    /** True when the folder's file system takes names that differ only in
        case for one name. */
    bool ignoresCase (const juce::File& folder) const;

private:
    /** What is known of a folder: its own key, and how it compares the
        names it holds. */
    struct Folder
    {
        juce::String key;
        bool ignoresCase = false;
    };

    Folder folderAt (const juce::String& folderPath) const;
    bool askFolder (const juce::String& folderPath) const;

    juce::File destination;
    bool asksFileSystem = false;
    mutable std::mutex lock;
    mutable std::unordered_map<juce::String, Folder> folders;
};
