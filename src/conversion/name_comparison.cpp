#include "name_comparison.h"

#include "platform/files.h"
#include "platform/native_path.h"

#include <optional>

namespace
{
    /** Looking further into a big folder costs more than making a name. */
    constexpr int namesToTryAtMost = 16;

    /** ASCII letters only: every case-insensitive file system folds those
        alike, where other scripts differ between them. */
    juce::String withAsciiCaseSwapped (const juce::String& name)
    {
        juce::String swapped;
        swapped.preallocateBytes (name.getNumBytesAsUTF8());

        for (auto character : name)
        {
            if (character >= 'a' && character <= 'z')
                character -= 'a' - 'A';
            else if (character >= 'A' && character <= 'Z')
                character += 'a' - 'A';

            swapped += juce::String::charToString (character);
        }

        return swapped;
    }

    juce::String folded (const juce::String& name)
    {
        return name.toLowerCase();
    }

    /** The answer of a name the folder holds, looked up in the other case:
        nothing, or another file, means case counts. */
    std::optional<bool> askWithHeldName (const juce::File& folder)
    {
        int tried = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (++tried > namesToTryAtMost)
                break;

            // Names need not be UTF-8; their bytes are kept.
            const juce::File held (NativePath::fromSystem (entry.getFile().getFullPathName()));
            const auto other = withAsciiCaseSwapped (held.getFileName());

            if (other == held.getFileName())
                continue;

            const auto heldIdentity = PlatformFiles::identify (held);

            if (! heldIdentity.isKnown())
                continue;

            const auto otherIdentity = PlatformFiles::identify (folder.getChildFile (other));

            if (! otherIdentity.exists())
                return false;

            if (otherIdentity.isKnown())
                return otherIdentity.isSameAs (heldIdentity);
        }

        return std::nullopt;
    }

    /** The answer for a name of our own, made and removed at once. */
    bool askWithMadeName (const juce::File& folder)
    {
        const auto made = folder.getChildFile (".tlkconvert-case-probe-"
                                               + juce::String::toHexString (juce::Random().nextInt64()).toLowerCase());

        // A folder that takes no new name takes no output either: the run
        // fails there with its own reason.
        if (! PlatformFiles::createNewFile (made))
            return false;

        const auto answer = PlatformFiles::identify (folder.getChildFile (made.getFileName().toUpperCase())).exists();
        made.deleteFile();
        return answer;
    }
}

NameComparison::NameComparison (const juce::File& destinationFolder)
    : destination (destinationFolder), asksFileSystem (true)
{
}

bool NameComparison::ignoresCase (const juce::File& folder) const
{
    return asksFileSystem && folderAt (folder.getFullPathName()).ignoresCase;
}

bool NameComparison::askFolder (const juce::String& folderPath) const
{
    const juce::File folder (folderPath);

    if (! folder.isDirectory())
    {
        // A folder made later inherits the rules of the one it is made in.
        const auto parent = folder.getParentDirectory();
        return parent != folder && folderAt (parent.getFullPathName()).ignoresCase;
    }

    const auto told = askWithHeldName (folder);
    return told.has_value() ? *told : askWithMadeName (folder);
}

NameComparison::Folder NameComparison::folderAt (const juce::String& folderPath) const
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto known = folders.find (folderPath); known != folders.end())
            return known->second;
    }

    Folder folder;
    folder.ignoresCase = askFolder (folderPath);

    const auto top = destination.getFullPathName();
    const auto separator = juce::File::getSeparatorChar();

    // Paths made from the destination start with its spelling, so texts are
    // compared, which is far cheaper than the file system's walk up every
    // parent.
    if (folderPath.length() > top.length() && folderPath.startsWith (top)
        && (top.endsWithChar (separator) || folderPath[top.length()] == separator))
    {
        const auto slash = folderPath.lastIndexOfChar (separator);
        const auto parent = folderAt (folderPath.substring (0, juce::jmax (slash, top.length())));
        const auto name = folderPath.substring (slash + 1);
        folder.key = parent.key + "/" + (parent.ignoresCase ? folded (name) : name);
    }
    else
    {
        folder.key = folderPath;
    }

    const std::lock_guard<std::mutex> guard (lock);
    return folders.emplace (folderPath, folder).first->second;
}

juce::String NameComparison::keyOf (const juce::File& file) const
{
    const auto path = file.getFullPathName();

    if (! asksFileSystem)
        return path;

    const auto slash = path.lastIndexOfChar (juce::File::getSeparatorChar());
    const auto folder = folderAt (file.getParentDirectory().getFullPathName());
    const auto name = path.substring (slash + 1);
    return folder.key + "/" + (folder.ignoresCase ? folded (name) : name);
}

juce::String NameComparison::relativeKeyOf (const juce::File& file) const
{
    const auto key = keyOf (file).replaceCharacter ('\\', '/');
    const auto top = destination.getFullPathName().replaceCharacter ('\\', '/');

    return key.startsWith (top + "/") ? key.substring (top.length() + 1) : key;
}
