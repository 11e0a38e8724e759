#include "source_list.h"

SourceList SourceList::fromPaths (const juce::StringArray& paths, const Converter& converter)
{
    SourceList list;

    for (const auto& path : paths)
    {
        if (! FilesModel::isAcceptedPath (path, converter.allExtensions))
            list.skipped.push_back ({ path, "not a supported audio file extension ("
                                            + converter.allExtensions.joinIntoString (" ") + ")" });
        else if (list.files.contains (juce::File (path)))
            list.skipped.push_back ({ path, "given more than once" });
        else
            list.files.add (juce::File (path));
    }

    return list;
}
