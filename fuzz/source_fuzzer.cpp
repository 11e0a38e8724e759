// Drives one source file through the engine as the application does: the
// files model's reading of its properties, then a whole conversion. The
// input's first byte picks the output row, the rest is the file, saved
// under the extension this fuzzer was built for (TLK_FUZZ_EXTENSION).
//
// The MP3 rows are left out: each would start the lame program.
//
// Besides what the sanitizers catch, an input fails when the engine breaks
// its own rules: a file that is not converted must say why, and must leave
// nothing in the destination folder.

#include "conversion/converter.h"
#include "conversion/file_conversion.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    constexpr int rowsWithoutMp3[] = { 0, 1, 2, 3, 7, 8, 9, 10, 11, 12 };

    struct Setup
    {
        Setup()
        {
            folder.createDirectory();
            out.createDirectory();
        }

        ~Setup()
        {
            folder.deleteRecursively();
        }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("tlk-fuzz-" + juce::Uuid().toString());
        juce::File out = folder.getChildFile ("out");
        Converter converter;
        SampleBlock block;
    };

    void require (bool condition, const char* rule)
    {
        if (! condition)
        {
            fprintf (stderr, "engine rule broken: %s\n", rule);
            std::abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static Setup setup;

    if (size < 1)
        return 0;

    const auto& choice = *OutputChoices::find (rowsWithoutMp3[data[0] % std::size (rowsWithoutMp3)]);
    const auto source = setup.folder.getChildFile (juce::String ("input") + TLK_FUZZ_EXTENSION);
    source.replaceWithData (data + 1, size - 1);

    const auto type = setup.converter.getFormats().getFileType (source.getFullPathName());

    if (! setup.converter.readProperties (source, type).isReadable())
        return 0;

    OutputNames names;
    FileConversion conversion (setup.converter.getFormats(), source, type, choice, setup.out,
                               choice.getOutputFile (source, setup.out), names, setup.block, neverStopped);

    if (conversion.run())
    {
        require (conversion.getOutputFile().existsAsFile(), "a converted file has its output");
        conversion.getOutputFile().deleteFile();
    }
    else
    {
        require (conversion.getFailure().isNotEmpty(), "a failed file says why");
    }

    require (setup.out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0,
             "a failed conversion leaves no file");
    return 0;
}
