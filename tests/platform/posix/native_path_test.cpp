/*
 * Checks that file paths made of arbitrary bytes, valid UTF-8 or not, keep their exact system
 * bytes through NativePath's conversion to text and back, through juce::File's path handling and
 * through a simulated drop. It also checks that the cleaned and display forms treat a Latin-1 byte
 * as expected. The second test puts a file with a Latin-1 name on disk and drops it into the
 * shared FilesModel. It then waits on the message loop for the file to be read, converts it with
 * the shared Converter and looks for the output under the cleaned name.
 */
#include "catalogue/files_model.h"
#include "conversion/converter.h"
#include "platform/native_path.h"
#include "support/audio_fixtures.h"
#include "support/message_loop.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace testing_support;

namespace
{
    /** A path as the framework hands it over from a drop: the system's bytes, unchecked. */
    juce::String asDropped (const std::string& bytes)
    {
        // fromUTF8 gets the byte count, so the whole sequence, invalid parts included, is handed
        // over as the framework decodes it; fromSystem must then recover the original bytes from
        // that text.
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }
}

TEST (NativePath, EveryByteSequenceSurvivesTheWayThroughTheProgram)
{
    // Beyond the plain, UTF-8 and Latin-1 names, the last four hold byte sequences that are not
    // valid UTF-8, as their names say; each ends in an ASCII extension after its last dot, which
    // the extension check relies on.
    const std::string names[] = {
        "/tmp/plain.wav",
        "/tmp/M\xc3\xbcsli \xe2\x99\xab.flac",     // valid UTF-8
        "/tmp/caf\xe9.wav",                         // Latin-1
        "/tmp/\xe9t\xe9/r\xe9sum\xe9.aif",          // Latin-1 in a folder too
        "/tmp/overlong\xc0\xaf.mp3",
        "/tmp/surrogate\xed\xa0\x80.ogg",
        "/tmp/lone\x80\xbf.bwf",
        "/tmp/cut\xe2\x99.wav",
    };

    for (const auto& bytes : names)
    {
        SCOPED_TRACE (bytes);
        const auto text = NativePath::fromSystem (bytes.c_str());

        // Whatever the text looks like, turning it back must give exactly the same bytes.
        EXPECT_EQ (NativePath::toSystem (text), bytes);
        EXPECT_EQ (NativePath::fromSystem (text), text) << "a second pass changes nothing";
        EXPECT_EQ (NativePath::fromSystem (asDropped (bytes)), text);
        // The extension is compared with the bytes after the last dot, so extensionOf must find it
        // even when an earlier part of the name cannot be decoded.
        EXPECT_EQ (AudioFormats::extensionOf (text), juce::String (bytes.substr (bytes.rfind ('.')).c_str()));
        // Splitting the path into folder and name with juce::File and joining them again must not
        // lose a byte, including the Latin-1 byte inside a folder name.
        EXPECT_EQ (NativePath::toSystem (juce::File (text).getParentDirectory().getChildFile (juce::File (text).getFileName())
                                             .getFullPathName()), bytes);
    }

    // cleaned reads the stray byte as Latin-1 and gives that character in UTF-8, the form an
    // output name takes; forDisplay instead puts the Unicode replacement character (EF BF BD in
    // UTF-8) where the byte was.
    EXPECT_EQ (NativePath::cleaned (NativePath::fromSystem ("caf\xe9.wav")), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.wav")));
    EXPECT_EQ (NativePath::forDisplay (NativePath::fromSystem ("caf\xe9.wav")), juce::String (juce::CharPointer_UTF8 ("caf\xef\xbf\xbd.wav")));
    // A name that is already valid passes through cleaned unchanged.
    EXPECT_EQ (NativePath::cleaned ("plain.wav"), "plain.wav");
}

// A dropped file whose name is Latin-1 is listed, read and converted; its
// output takes the name read as Latin-1, in UTF-8.
TEST (NativePath, ADroppedFileWithALatin1NameIsConvertedUnderACleanedUpName)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto made = writeSignal (folder["made.wav"], wav, { 22050.0, 1, 16, 3000, 1, {} });
    // The file is written under an ASCII name through juce and then renamed with the C library, so
    // the name on disk is exactly these bytes.
    const auto bytes = NativePath::toSystem (folder.get().getFullPathName()) + "/caf\xe9.wav";
    ASSERT_EQ (std::rename (made.getFullPathName().toRawUTF8(), bytes.c_str()), 0);

    const auto out = folder["out"];
    out.createDirectory();

    // These are shared instances whose state can outlast a test, so the list is emptied first.
    juce::SharedResourcePointer<FilesModel> model;
    juce::SharedResourcePointer<Converter> converter;
    model->clear();
    model->addFiles ({ asDropped (bytes) });

    ASSERT_EQ (model->getNumFiles(), 1) << "the extension is found";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return model->getNextToRead() == 1; }));
    EXPECT_EQ (model->getFailure (0), juce::String());
    EXPECT_EQ (model->getSampleRate (0), 22050.0);
    // 3000 mono 16-bit frames are 6000 bytes of samples, and the header comes on top, so the size
    // must exceed 6000.
    EXPECT_GT (model->getSize (0), 3000 * 2) << "the size is asked by the file's own bytes";
    EXPECT_EQ (model->getFileName (0), juce::String (juce::CharPointer_UTF8 ("caf\xef\xbf\xbd.wav")));

    converter->start (model->getRunSources(), out, 10);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! converter->isConverting(); }, 60000));
    // Applying the outcomes with true removes the converted file from the list, hence zero files
    // after.
    model->applyRunOutcomes (converter->getRunOutcomes(), true);

    EXPECT_EQ (model->getNumFiles(), 0);
    // The output takes the cleaned name with the new extension.
    const auto output = out.getChildFile (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.flac")));
    EXPECT_EQ (probe (output).frames, 3000);
}
