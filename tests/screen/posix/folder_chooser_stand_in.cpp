/*
 * Stands in for the native folder chooser by writing a shell script named zenity into a scratch
 * bin folder placed at the front of PATH. The script records each argument it receives, one per
 * line, in a file, then prints the answer path, or exits with 1 when the answer is a default File.
 * The destructor puts the previous PATH back, and askedForAFolderTitled reads the recorded
 * arguments afterwards.
 */
#include "screen/folder_chooser_stand_in.h"

#include "support/audio_fixtures.h"

#include <cstdlib>

namespace testing_support
{
    /** The framework runs zenity for its native chooser here: a stand-in
        first on PATH notes its arguments and answers. */
    struct FolderChooserStandIn::Native
    {
        juce::File directory, arguments;
        juce::String previousPath;
    };

    FolderChooserStandIn::FolderChooserStandIn (const juce::File& scratchFolder, const juce::File& answer)
        : native (std::make_unique<Native>())
    {
        native->directory = scratchFolder.getChildFile ("bin");
        native->arguments = scratchFolder.getChildFile ("chooser-arguments.txt");
        native->previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});

        native->directory.createDirectory();
        // A default File answers as a cancelled dialog; any other answer is printed as a
        // single-quoted path.
        const auto reply = answer == juce::File() ? juce::String ("exit 1")
                                                  : "printf '%s\\n' '" + answer.getFullPathName() + "'";
        writeScript (native->directory.getChildFile ("zenity"),
                     "printf '%s\\n' \"$@\" > '" + native->arguments.getFullPathName() + "'\n" + reply);
        // Prepended, so this zenity is found before any installed one; the final 1 makes setenv
        // overwrite the existing value.
        setenv ("PATH", (native->directory.getFullPathName() + ":" + native->previousPath).toRawUTF8(), 1);
    }

    FolderChooserStandIn::~FolderChooserStandIn()
    {
        setenv ("PATH", native->previousPath.toRawUTF8(), 1);
    }

    bool FolderChooserStandIn::askedForAFolderTitled (const juce::String& title) const
    {
        // trimEnd drops the script's final newline so that no empty line is read as an argument.
        const auto arguments = juce::StringArray::fromLines (native->arguments.loadFileAsString().trimEnd());
        return arguments.contains ("--file-selection") && arguments.contains ("--directory")
            && arguments.contains ("--title=" + title) && ! arguments.contains ("--save");
    }
}
