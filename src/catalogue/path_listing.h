#pragma once

#include "folder_walk.h"

#include <unordered_set>

/** How a dropped or given path is taken, the same in the application's list
    and in the command-line tool: a folder brings every readable file inside
    it, at any depth, with the folders that lead to it (see FolderWalk); a
    file of a readable type comes on its own; anything else is passed over,
    with the reason. */
namespace PathListing
{
    /** Lists one path: onFound for each file it brings (returning false ends
        the listing), onPassedOver when the path itself is not taken. */
    void list (const juce::File& path, const AudioFormats& formats,
               const std::function<bool (const FoundFile&)>& onFound,
               const std::function<void (const juce::String& reason)>& onPassedOver);
}

/** The files a list holds, so that each is listed once, where it first
    appears, however often it is dropped or reached. */
class ListedFiles
{
public:
    /** True when the file was not listed yet, and is now. */
    bool add (const juce::File& file)      { return paths.insert (file.getFullPathName()).second; }

    void remove (const juce::File& file)   { paths.erase (file.getFullPathName()); }
    void clear()                           { paths.clear(); }

private:
    std::unordered_set<juce::String> paths;
};
