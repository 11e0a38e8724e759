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
//   engine_bench cancel PHASE FORMAT_INDEX OUTPUT_FOLDER FILE
//
// plan times, warm, what the application does once a folder is chosen:
// listing the dropped folder, leaving out what lies inside the destination,
// planning every output (which asks each destination folder how it compares
// names) and looking for the planned outputs that exist.
//
// cancel converts one file as the application does and cancels it in one
// phase of its conversion: open (as soon as the file is in flight), scan
// (while the source is opened and its headers walked, before any audio is
// converted), convert (once audio is being converted) or finish (once every
// block has been handed to the encoder, which is still finishing); quit
// instead closes the files model while it reads the file's properties. It
// prints how long the cancel call took and how long until the run was over.

#include "catalogue/files_model.h"
#include "catalogue/path_listing.h"
#include "conversion/converter.h"
#include "conversion/destination_in_sources.h"
#include "conversion/output_plan.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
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
            sources = DestinationInSources::leaveOut (std::move (sources), destination).kept;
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

namespace
{
    int measureCancel (const juce::String& phase, int formatIndex, const juce::File& folder, const juce::File& file)
    {
        if (phase == "quit")
        {
            auto model = std::make_unique<FilesModel>();
            model->addFiles ({ file.getFullPathName() });
            juce::Thread::sleep (200);
            const auto stillReading = model->getNextToRead() == 0;
            const auto start = Clock::now();
            model.reset();
            std::cout << "quit: the files model closed in " << millisecondsSince (start) << " ms"
                      << (stillReading ? "" : " (but the file had been read before the close)") << "\n";
            return stillReading ? 0 : 1;
        }

        juce::SharedResourcePointer<Converter> converter;
        const AudioFormats& formats = converter->getFormats();
        converter->start ({ makeRunSource (formats, file, {}) }, folder, formatIndex);

        const auto reached = [&]
        {
            const auto progress = converter->getFileProgress();

            if (phase == "open")   return converter->getCurrentFile() == 0;
            if (phase == "scan")   return converter->getCurrentFile() == 0 && progress == 0.0f;
            if (phase == "convert") return progress > 0.0f && progress < 1.0f;
            return progress >= 1.0f;
        };

        // The scan is cancelled a while after it began, when the file is
        // being walked rather than opened.
        const auto waitFrom = Clock::now();

        while (converter->isConverting() && ! (reached() && (phase != "scan" || millisecondsSince (waitFrom) > 100.0)))
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        if (! converter->isConverting() || ! reached())
        {
            std::cout << phase << ": the run left that phase before the cancel\n";
            return 1;
        }

        const auto start = Clock::now();
        converter->cancel();
        const auto returned = millisecondsSince (start);

        while (converter->isConverting())
            std::this_thread::sleep_for (std::chrono::microseconds (100));

        const auto over = millisecondsSince (start);
        const auto left = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");

        std::cout << phase << ": cancel returned in " << returned << " ms, the run was over in " << over << " ms, "
                  << left << " files left in the output folder\n";
        return left == 0 ? 0 : 1;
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

    if (arguments[0] == "cancel" && arguments.size() == 5)
        return measureCancel (arguments[1], arguments[2].getIntValue(), juce::File::getCurrentWorkingDirectory().getChildFile (arguments[3]),
                              juce::File::getCurrentWorkingDirectory().getChildFile (arguments[4]));

    std::cerr << "usage: engine_bench properties FILE...\n"
                 "       engine_bench listing FOLDER\n"
                 "       engine_bench latency FORMAT_INDEX OUTPUT_FOLDER FILE...\n"
                 "       engine_bench plan FORMAT_INDEX OUTPUT_FOLDER FOLDER\n"
                 "       engine_bench cancel open|scan|convert|finish|quit FORMAT_INDEX OUTPUT_FOLDER FILE\n";
    return 2;
}
