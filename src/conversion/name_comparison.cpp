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
    if (! asksFileSystem)
        return false;

    const auto path = folder.getFullPathName();

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto known = answers.find (path); known != answers.end())
            return known->second;
    }

    bool answer = false;

    if (folder.isDirectory())
    {
        const auto told = askWithHeldName (folder);
        answer = told.has_value() ? *told : askWithMadeName (folder);
    }
    else
    {
        const auto parent = folder.getParentDirectory();
        answer = parent != folder && ignoresCase (parent);
    }

    const std::lock_guard<std::mutex> guard (lock);
    return answers.emplace (path, answer).first->second;
}

juce::String NameComparison::keyBelow (const juce::File& folder, const juce::File& file) const
{
    juce::StringArray parts;

    for (auto place = file; place != folder && place.isAChildOf (folder); place = place.getParentDirectory())
        parts.insert (0, place.getFileName());

    juce::String key;
    auto place = folder;

    for (const auto& part : parts)
    {
        if (key.isNotEmpty())
            key << '/';

        key << (ignoresCase (place) ? folded (part) : part);
        place = place.getChildFile (part);
    }

    return key;
}

juce::String NameComparison::keyOf (const juce::File& file) const
{
    if (! asksFileSystem)
        return file.getFullPathName();

    const auto top = file.isAChildOf (destination) ? destination : file.getParentDirectory();
    return top.getFullPathName() + "/" + keyBelow (top, file);
}

juce::String NameComparison::relativeKeyOf (const juce::File& file) const
{
    if (! file.isAChildOf (destination))
        return file.getFullPathName();

    return keyBelow (destination, file);
}
