// Measures, in one process, what the end-to-end benchmark cannot see from
// outside: how long the files model takes to read the properties of many
// files, and how long a message posted to the message thread waits while a
// run keeps every core busy.
//
//   engine_bench properties FILE...
//   engine_bench latency FORMAT_INDEX OUTPUT_FOLDER FILE...

#include "catalogue/files_model.h"
#include "conversion/converter.h"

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

    int measureLatency (int formatIndex, const juce::File& folder, const juce::StringArray& paths)
    {
        juce::SharedResourcePointer<FilesModel> model;
        juce::SharedResourcePointer<Converter> converter;
        model->addFiles (paths);
        runMessageLoopUntil ([&] { return model->getReadFraction() >= 1.0f; }, 600000);

        std::vector<double> delays;
        const auto start = Clock::now();
        converter->start (model->getRunSources(), folder, formatIndex);

        // A message every 10 ms, as timers and repaints post them; each one
        // notes how long it waited.
        while (converter->isConverting())
        {
            const auto posted = Clock::now();
            bool ran = false;
            juce::MessageManager::callAsync ([&delays, posted, &ran] { delays.push_back (millisecondsSince (posted)); ran = true; });
            runMessageLoopUntil ([&ran] { return ran; }, 60000);
            juce::Thread::sleep (10);
        }

        const auto elapsed = millisecondsSince (start);
        std::sort (delays.begin(), delays.end());

        const auto percentile = [&delays] (double p)
        {
            return delays.empty() ? 0.0 : delays[(size_t) ((double) (delays.size() - 1) * p)];
        };

        std::cout << "run " << elapsed << " ms  messages " << delays.size()
                  << "  median " << percentile (0.5) << " ms  p99 " << percentile (0.99)
                  << " ms  max " << percentile (1.0) << " ms\n";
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

    if (arguments[0] == "latency" && arguments.size() > 3)
        return measureLatency (arguments[1].getIntValue(), juce::File::getCurrentWorkingDirectory().getChildFile (arguments[2]),
                               toPaths (juce::StringArray (arguments.begin() + 3, arguments.size() - 3)));

    std::cerr << "usage: engine_bench properties FILE...\n"
                 "       engine_bench latency FORMAT_INDEX OUTPUT_FOLDER FILE...\n";
    return 2;
}
