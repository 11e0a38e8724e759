/*
 * Checks FolderWalk::walk, which calls back once per readable audio file under a folder, passing
 * the file and its subfolder parts, and stops when the callback returns false. The tests create
 * placeholder files and walk the Drums folder. They compare the found paths, in walk order,
 * against expected lists covering natural ordering, depth, hidden names, extensions, folder links
 * and early stopping.
 */
#include "catalogue/folder_walk.h"
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>

using testing_support::TemporaryFolder;

namespace
{
    /** Every found file as "subfolder/.../name", in the order of the walk. */
    juce::StringArray walkNames (const juce::File& folder)
    {
        const AudioFormats formats;
        juce::StringArray names;

        // Returning true asks the walk to continue; the subfolder parts begin with the walked
        // folder's own name.
        FolderWalk::walk (folder, formats, [&names] (const FoundFile& found)
        {
            auto parts = found.subfolder;
            parts.add (found.file.getFileName());
            names.add (parts.joinIntoString ("/"));
            return true;
        });

        return names;
    }

    void touch (const TemporaryFolder& folder, const juce::String& relativePath)
    {
        const auto file = folder[relativePath];
        file.getParentDirectory().createDirectory();
        // Only names and extensions matter, so each file holds plain text.
        file.replaceWithText ("not read by the walk");
    }
}

TEST (FolderWalk, FindsEveryReadableFileInNaturalPathOrder)
{
    struct Case
    {
        const char* what;
        juce::StringArray files;
        juce::StringArray expected;
    };

    // Case is ignored when sorting, and numbers compare by value. Folder Kicks sorts between a.ogg
    // and z.wav as a file would, and its contents are found at any depth. Names starting with a
    // dot are skipped, whether files or folders. Extensions must match exactly, so LOUD.WAV and
    // take.wav.bak are left out.
    const Case cases[] = {
        { "natural order, case aside",
          { "Drums/kick 10.wav", "Drums/kick 2.wav", "Drums/Kick 1.wav", "Drums/b.wav", "Drums/A.wav" },
          { "Drums/A.wav", "Drums/b.wav", "Drums/Kick 1.wav", "Drums/kick 2.wav", "Drums/kick 10.wav" } },
        { "any depth, folders ordered among files",
          { "Drums/z.wav", "Drums/Kicks/deep/er/k.flac", "Drums/Kicks/k1.aif", "Drums/a.ogg" },
          { "Drums/a.ogg", "Drums/Kicks/deep/er/k.flac", "Drums/Kicks/k1.aif", "Drums/z.wav" } },
        { "hidden files and folders passed over",
          { "Drums/.secret.wav", "Drums/.cache/c.wav", "Drums/seen.wav" },
          { "Drums/seen.wav" } },
        { "only readable extensions",
          { "Drums/notes.txt", "Drums/LOUD.WAV", "Drums/take.wav.bak", "Drums/take.bwf", "Drums/take.mp3" },
          { "Drums/take.bwf", "Drums/take.mp3" } },
        { "a folder with no audio in it",
          { "Drums/readme.txt", "Drums/empty/nothing.doc" },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder folder;

        for (const auto& file : c.files)
            touch (folder, file);

        EXPECT_EQ (walkNames (folder["Drums"]), c.expected);
    }
}

TEST (FolderWalk, DoesNotFollowLinksToFoldersSoALoopEnds)
{
    TemporaryFolder folder;
    touch (folder, "Drums/Kicks/k1.wav");
    touch (folder, "Elsewhere/outside.wav");
    touch (folder, "Drums/linked.wav");

    // Windows lets only privileged users make links, and Wine none.
    if (! folder["Drums"].createSymbolicLink (folder["Drums/Kicks/back up"], true))
        GTEST_SKIP() << "this system does not let the test make links";

    // Drums/Kicks/back up points back at Drums, closing a loop; Drums/elsewhere links to another
    // folder, and Drums/shortcut.wav links to a file.
    ASSERT_TRUE (folder["Elsewhere"].createSymbolicLink (folder["Drums/elsewhere"], true));
    ASSERT_TRUE (folder["Elsewhere/outside.wav"].createSymbolicLink (folder["Drums/shortcut.wav"], true));

    // A link to a file is a file; links to folders, the loop among them, are passed over.
    EXPECT_EQ (walkNames (folder["Drums"]), (juce::StringArray { "Drums/Kicks/k1.wav", "Drums/linked.wav", "Drums/shortcut.wav" }));
}

TEST (FolderWalk, StopsWhenAskedTo)
{
    TemporaryFolder folder;

    for (int i = 0; i < 5; ++i)
        touch (folder, "Drums/" + juce::String (i) + ".wav");

    const AudioFormats formats;
    int seen = 0;
    // The callback returns true for the first file and false for the second, so the walk must stop
    // after two of the five files.
    FolderWalk::walk (folder["Drums"], formats, [&seen] (const FoundFile&) { return ++seen < 2; });
    EXPECT_EQ (seen, 2);
}
