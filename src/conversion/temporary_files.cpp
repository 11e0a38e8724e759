#include "temporary_files.h"

#include "fnv1a.h"
#include "output_choices.h"

#include <atomic>

namespace
{
    const juce::String suffix { ".part" };
    constexpr int uniqueDigits = 24;
    constexpr int hashDigits = 16;

    bool isLowerHex (const juce::String& text)
    {
        return text.containsOnly ("0123456789abcdef");
    }

    /** The part of an output's name that its temporary file shows: the whole
        name where it fits, else as much of it as fits and a hash of the rest,
        so that a final name of any length the system allows still has a
        temporary one. */
    juce::String temporaryStem (const juce::String& outputName, int roomLeft)
    {
        if (PlatformFiles::nameLength (outputName) <= roomLeft)
            return outputName;

        const auto hash = "~" + juce::String::toHexString ((juce::int64) Fnv1a().add (outputName).get()).paddedLeft ('0', hashDigits);
        auto kept = outputName;

        while (kept.isNotEmpty() && PlatformFiles::nameLength (kept + hash) > roomLeft)
            kept = kept.dropLastCharacters (1);

        return kept + hash;
    }

    /** True for a stem temporaryStem may have made: an output's name, or one
        shortened with its hash. */
    bool isOutputStem (const juce::String& stem)
    {
        const auto hashStart = stem.length() - hashDigits - 1;

        if (hashStart >= 0 && stem[hashStart] == '~' && isLowerHex (stem.substring (hashStart + 1)))
            return true;

        for (const auto& choice : OutputChoices::all())
        {
            const auto extension = "." + juce::String (choice.extension);

            if (stem.length() > extension.length() && stem.endsWith (extension))
                return true;
        }

        return false;
    }
}

namespace TemporaryFiles
{
    std::unique_ptr<PlatformFiles::HeldFile> createFor (const juce::File& output, juce::String& error)
    {
        // The serial number tells the conversions of this process apart, the
        // random part those of other processes. The framework's shared
        // generator is not safe to use from several workers at once, so each
        // has its own.
        static std::atomic<juce::uint32> serial { 0 };
        thread_local juce::Random random;

        // A name is taken only by chance, or by a race with another run
        // that removes abandoned files; a file system on which the new file
        // never stays the one the name leads to is given up on.
        constexpr int attempts = 100;

        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            const auto unique = "." + juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16)
                              + juce::String::toHexString ((int) serial++).paddedLeft ('0', 8) + suffix;
            const auto stem = temporaryStem (output.getFileName(), PlatformFiles::maxNameLength - 1 - PlatformFiles::nameLength (unique));

            if (auto held = PlatformFiles::createHeldFile (output.getSiblingFile ("." + stem + unique), error))
                return held;

            if (error.isNotEmpty())
                return {};
        }

        error = "no temporary file could be made for " + output.getFileName();
        return {};
    }

    bool isTemporaryName (const juce::String& fileName)
    {
        const auto uniqueStart = fileName.length() - suffix.length() - uniqueDigits;

        if (! fileName.startsWithChar ('.') || ! fileName.endsWith (suffix) || uniqueStart < 3
            || fileName[uniqueStart - 1] != '.')
            return false;

        return isLowerHex (fileName.substring (uniqueStart, uniqueStart + uniqueDigits))
            && isOutputStem (fileName.substring (1, uniqueStart - 1));
    }

    Removal removeAbandoned (const std::vector<juce::File>& folders)
    {
        Removal removal;

        for (const auto& folder : folders)
        {
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            {
                const auto& file = entry.getFile();

                if (! isTemporaryName (file.getFileName()))
                    continue;

                juce::String error;

                switch (PlatformFiles::removeIfAbandoned (file, error))
                {
                    case PlatformFiles::AbandonedFile::removed:   ++removal.removed; break;
                    case PlatformFiles::AbandonedFile::leftAlone: break;
                    case PlatformFiles::AbandonedFile::failed:    removal.failures.push_back ({ file, error }); break;
                }
            }
        }

        return removal;
    }
}
