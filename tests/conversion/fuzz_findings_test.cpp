#include "conversion/converter.h"
#include "support/audio_fixtures.h"
#include "support/one_file.h"

#include <gtest/gtest.h>

#include <map>

using namespace testing_support;

namespace
{
    // Each input a fuzzer found a fault with, in fixtures/TYPE/ (see
    // fuzz/types), and what the engine now makes of it: the start of the
    // reason it fails with, or nothing for a file that converts. An input is
    // as the fuzzers take it: its first byte picks the output row, the rest
    // is the file.
    const std::map<juce::String, juce::String> expectedOutcomes {
        { "ogg/chain-with-a-bad-second-link",
          "not a readable Ogg Vorbis file: it holds 2 chained or multiplexed streams" },
        { "mp3/intensity-stereo-past-the-last-band", "" },
        { "ogg/opus-refused-after-its-tags",
          "not a readable Opus file: the file ends inside its headers" },
    };

    constexpr int rowsWithoutMp3[] = { 0, 1, 2, 3, 7, 8, 9, 10, 11, 12 };
}

TEST (FuzzFindings, EveryInputThatFoundAFaultIsReadOrRefusedAsItShouldBe)
{
    TemporaryFolder folder;
    const auto out = folder["out"];
    out.createDirectory();
    Converter converter;
    const auto& formats = converter.getFormats();
    int replayed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (TLK_FIXTURES_DIR), true, "*", juce::File::findFiles))
    {
        const auto fixture = entry.getFile();
        const auto key = fixture.getParentDirectory().getFileName() + "/" + fixture.getFileName();
        SCOPED_TRACE (key);

        const auto expected = expectedOutcomes.find (key);
        ASSERT_NE (expected, expectedOutcomes.end()) << "every finding states what becomes of it";

        juce::MemoryBlock data;
        ASSERT_TRUE (fixture.loadFileAsData (data));
        ASSERT_GT (data.getSize(), 0u);

        // The fuzzer of a folder named wav_codecs gave its inputs .wav names.
        const auto source = folder["input." + fixture.getParentDirectory().getFileName().upToFirstOccurrenceOf ("_", false, false)];
        source.replaceWithData (data.begin() + 1, data.getSize() - 1);

        const auto properties = converter.readProperties (source, formats.getFileType (source.getFullPathName()));

        const auto rowIndex = rowsWithoutMp3[(size_t) (juce::uint8) data[0] % std::size (rowsWithoutMp3)];
        OutputNames names;
        const auto result = convertOneFile (formats, source, rowIndex, out, names);

        if (expected->second.isEmpty())
        {
            EXPECT_TRUE (result.converted) << result.failure;
            result.output.deleteFile();
        }
        else
        {
            EXPECT_FALSE (result.converted);
            EXPECT_TRUE (result.failure.startsWith (expected->second)) << result.failure;
            EXPECT_TRUE (properties.failure.isEmpty() || properties.failure == result.failure) << properties.failure;
        }

        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
        ++replayed;
    }

    EXPECT_EQ (replayed, (int) expectedOutcomes.size()) << "every stated finding is in the fixtures";
}
