// Measures, in one process, what the end-to-end benchmark cannot see from
// outside: how long the files model takes to read the properties of many
// files and to list a large folder, and how long a message posted to the
// message thread waits while a folder is listed or a run keeps every core
// busy.
//
//   engine_bench properties FILE...
//   engine_bench listing FOLDER
//   engine_bench latency FORMAT_INDEX OUTPUT_FOLDER FILE...
//   engine_bench plan FORMAT_INDEX OUTPUT_FOLDER FOLDER
//
// plan times, warm, what the application does once a folder is chosen:
// listing the dropped folder, planning every output and looking for the
// planned outputs that exist.

#include "catalogue/files_model.h"
#include "catalogue/path_listing.h"
#include "conversion/converter.h"
#include "conversion/output_plan.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto start = Clock::now();

        while (! condition())
        {
            if (millisecondsSince (start) > timeoutMs)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return true;
    }

    int measureProperties (const juce::StringArray& paths)
    {
        juce::SharedResourcePointer<FilesModel> model;
        const auto start = Clock::now();
        model->addFiles (paths);

        if (! runMessageLoopUntil ([&] { return model->getReadFraction() >= 1.0f; }, 600000))
        {
            std::cerr << "the properties were not read in time\n";
            return 1;
        }

        const auto elapsed = millisecondsSince (start);
        int failed = 0;

        for (int i = 0; i < model->getNumFiles(); ++i)
            failed += model->getFailure (i).isNotEmpty() ? 1 : 0;

        std::cout << "files " << model->getNumFiles() << "  unreadable " << failed
                  << "  read in " << elapsed << " ms\n";
        return 0;
    }

    /** Posts a message every 10 ms while the condition holds and notes how
        long each one waited; prints the median, the 99th percentile and the
        longest wait. */
    void measureMessageDelays (const std::function<bool()>& busy)
    {
        std::vector<double> delays;

        while (busy())
        {
            const auto posted = Clock::now();
            bool ran = false;
            juce::MessageManager::callAsync ([&delays, posted, &ran] { delays.push_back (millisecondsSince (posted)); ran = true; });
            runMessageLoopUntil ([&ran] { return ran; }, 60000);
            juce::Thread::sleep (10);
        }

        std::sort (delays.begin(), delays.end());

        const auto percentile = [&delays] (double p)
        {
            return delays.empty() ? 0.0 : delays[(size_t) ((double) (delays.size() - 1) * p)];
        };

        std::cout << "messages " << delays.size() << "  median " << percentile (0.5) << " ms  p99 "
                  << percentile (0.99) << " ms  max " << percentile (1.0) << " ms\n";
    }

    /** Stands in for the file table: at every change it asks what a screen of rows shows. */
    struct TableStandIn : public juce::ChangeListener
    {
        explicit TableStandIn (FilesModel& m) : model (m)   { model.addChangeListener (this); }
        ~TableStandIn() override                            { model.removeChangeListener (this); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            const auto rows = model.getNumFiles();

            for (int row = juce::jmax (0, rows - 20); row < rows; ++row)
                shown += model.getFileName (row).length() + model.getLengthText (row).length() + model.getTypeName (row).length();
        }

        FilesModel& model;
        juce::int64 shown = 0;
    };

    int measureListing (const juce::File& folder)
    {
        juce::SharedResourcePointer<FilesModel> model;
        TableStandIn table (*model);
        const auto start = Clock::now();
        model->addFiles ({ folder.getFullPathName() });

        double listed = 0.0;
        measureMessageDelays ([&]
        {
            if (listed == 0.0 && ! model->isListing())
                listed = millisecondsSince (start);

            return model->isListing() || model->getReadFraction() < 1.0f;
        });

        std::cout << "files " << model->getNumFiles() << "  listed in " << listed << " ms  read in "
                  << millisecondsSince (start) << " ms\n";
        return 0;
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }

    int measurePlan (int formatIndex, const juce::File& destination, const juce::File& folder)
    {
        constexpr int runs = 7;
        const AudioFormats formats;
        const auto* choice = OutputChoices::find (formatIndex);
        std::vector<double> listing, planning;
        size_t files = 0, existing = 0;

        for (int run = 0; run < runs; ++run)
        {
            auto start = Clock::now();
            std::vector<RunSource> sources;
            PathListing::list (folder, formats,
                               [&] (const FoundFile& found) { sources.push_back (makeRunSource (formats, found.file, found.subfolder)); return true; },
                               [] (const juce::String&) {});
            listing.push_back (millisecondsSince (start));

            start = Clock::now();
            existing = OutputPlan (sources, *choice, destination).findExisting().size();
            planning.push_back (millisecondsSince (start));
            files = sources.size();
        }

        std::cout << "files " << files << "  existing " << existing << "  listed in " << median (listing)
                  << " ms  planned and checked in " << median (planning) << " ms (medians of " << runs << ", warm)\n";
        return 0;
    }

    int measureLatency (int formatIndex, const juce::File& folder, const juce::StringArray& paths)
    {
        juce::SharedResourcePointer<FilesModel> model;
        juce::SharedResourcePointer<Converter> converter;
        model->addFiles (paths);
        runMessageLoopUntil ([&] { return model->getReadFraction() >= 1.0f; }, 600000);

        const auto start = Clock::now();
        converter->start (model->getRunSources(), folder, formatIndex);
        measureMessageDelays ([&] { return converter->isConverting(); });
        std::cout << "run " << millisecondsSince (start) << " ms\n";
        return 0;
    }
}

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto toPaths = [] (const juce::StringArray& files)
    {
        juce::StringArray paths;

        for (const auto& file : files)
            paths.add (juce::File::getCurrentWorkingDirectory().getChildFile (file).getFullPathName());

        return paths;
    };

    if (arguments[0] == "properties" && arguments.size() > 1)
        return measureProperties (toPaths (juce::StringArray (arguments.begin() + 1, arguments.size() - 1)));

    if (arguments[0] == "listing" && arguments.size() == 2)
        return measureListing (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]));

    if (arguments[0] == "latency" && arguments.size() > 3)
        return measureLatency (arguments[1].getIntValue(), juce::File::getCurrentWorkingDirectory().getChildFile (arguments[2]),
                               toPaths (juce::StringArray (arguments.begin() + 3, arguments.size() - 3)));

    if (arguments[0] == "plan" && arguments.size() == 4)
        return measurePlan (arguments[1].getIntValue(), juce::File::getCurrentWorkingDirectory().getChildFile (arguments[2]),
                            juce::File::getCurrentWorkingDirectory().getChildFile (arguments[3]));

    std::cerr << "usage: engine_bench properties FILE...\n"
                 "       engine_bench listing FOLDER\n"
                 "       engine_bench latency FORMAT_INDEX OUTPUT_FOLDER FILE...\n"
                 "       engine_bench plan FORMAT_INDEX OUTPUT_FOLDER FOLDER\n";
    return 2;
}
