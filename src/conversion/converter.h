#pragma once

#include "../catalogue/files_model.h"
#include "file_conversion.h"
#include "mp3_encoder.h"

#include <atomic>
#include <mutex>
#include <vector>

/** The conversion engine: the readable formats, and runs that convert every
    entry of the files model, in list order, on the thread
    "tlkConvert convert files", one block per time slice.

    A run records for each entry whether it was converted and, if not, why.
    At the end it removes the converted entries from the files model; failed
    ones stay listed with their reason. One instance exists per process,
    shared through juce::SharedResourcePointer.
*/
class Converter : public juce::TimeSliceClient
{
public:
    Converter();
    ~Converter() override;

    /** Starts a run over the model's entries into the folder, with the output
        choice at formatIndex. Does nothing while a run is under way. */
    void start (FilesModel& model, const juce::File& folder, int formatIndex);

    /** Ends a run early. The interrupted entry's partial output is removed and
        the progress reset; the list stays as it is. */
    void cancel();

    /** Cancels a run over this model, which is about to be destroyed. */
    void detach (FilesModel& model);

    bool isConverting() const noexcept     { return converting.load(); }
    float getFileProgress() const noexcept;
    int getCurrentFile() const noexcept    { return currentFile.load(); }
    int getNumFiles() const;

    /** What the last run did with each entry it reached. */
    std::vector<FilesModel::RunOutcome> getRunOutcomes() const;

    /** True when an MP3 encoder program was found. */
    bool hasMp3Encoder() const;

    /** Fills an entry's sample rate, bit depth and playing time, or its
        failure, by opening its file with the reader format of its type. */
    void readProperties (FileEntry& entry) const;

    /** The type code for a path, by its exact extension; FileType::unknown if none. */
    int getFileType (const juce::String& path) const;

    /** The reader format of a type code, or nullptr. */
    juce::AudioFormat* getReaderFormat (int type) const noexcept;

    /** The writer format of a catalogue row. */
    juce::AudioFormat& getWriterFormat (const OutputChoice& choice) const noexcept;

    /** A playing time as "1m59.9s", "60.0s" or "0.5s". */
    static juce::String formatLength (double seconds);

    int useTimeSlice() override;

    juce::StringArray allExtensions;
    juce::StringArray flacExtensions, wavExtensions, aiffExtensions, oggExtensions, mp3Extensions;

private:
    void finishCurrentEntry();
    void recordOutcome (const juce::File& source, int index, bool converted, const juce::String& failure);

    juce::TimeSliceThread thread { "tlkConvert convert files" };

    std::unique_ptr<juce::AudioFormat> flacFormat, wavFormat, aiffFormat, oggFormat, mp3Format;
    std::unique_ptr<Mp3EncoderFormat> lameFormat;

    std::atomic<bool> converting { false };
    std::atomic<bool> stopRequested { false };
    int formatIndex = OutputChoices::defaultIndex;
    juce::File outputFolder;
    FilesModel* filesModel = nullptr;

    std::unique_ptr<OutputNames> outputNames;
    std::unique_ptr<FileConversion> conversion;
    std::atomic<int> currentFile { -1 };
    std::atomic<juce::int64> samplesDone { 0 };
    std::atomic<juce::int64> samplesTotal { 0 };
    SampleBlock buffer;

    mutable std::mutex outcomesLock;
    std::vector<FilesModel::RunOutcome> outcomes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Converter)
};
