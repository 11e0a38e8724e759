/*
 * Runs the built tool at TLK_TOOL_PATH as a child process for behaviour tied to POSIX: byte-string
 * arguments, the environment, POSIXLY_CORRECT, a file size limit standing in for a full disk, and
 * SIGTERM or SIGINT arriving mid-conversion. Each test writes short signals into a temporary
 * folder, converts them into an output folder, and checks the exit status, the printed text and
 * what remains in the folder. Tests that must signal the tool fork and exec it themselves to know
 * its process id. runToolWithBytes does the same to pass arguments that are not valid text, and
 * the rest use run.
 */
#include "support/audio_fixtures.h"
#include "support/message_loop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

// The command-line tool where POSIX systems have ways of their own:
// arguments that are bytes, signals, the environment and file size limits.

namespace
{
    // Takes the first array by value, so it can be extended and returned without changing the
    // caller's array.
    juce::StringArray concatenated (juce::StringArray first, const juce::StringArray& second)
    {
        first.addArray (second);
        return first;
    }

    /** Runs the tool with arguments that are bytes, not text; its output
        (stdout and stderr) comes back as the bytes it wrote. */
    int runToolWithBytes (const std::vector<std::string>& arguments, const juce::File& outputFile, std::string& output)
    {
        // argv points into tool and arguments, which stay alive until the child has finished;
        // execv needs the closing nullptr.
        const std::string tool (TLK_TOOL_PATH);
        std::vector<const char*> argv { tool.c_str() };

        for (const auto& argument : arguments)
            argv.push_back (argument.c_str());

        argv.push_back (nullptr);
        // In the child, stdout and stderr both go to outputFile, truncated so that no earlier
        // output is read back. If execv fails, _exit(127) ends the child without running the
        // parent's destructors.
        const auto pid = fork();

        if (pid == 0)
        {
            const auto fd = ::open (outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2 (fd, STDOUT_FILENO);
            dup2 (fd, STDERR_FILENO);
            execv (tool.c_str(), const_cast<char* const*> (argv.data()));
            _exit (127);
        }

        int status = 0;
        // Waits for the child before reading its output, and returns -1 when the child ended by a
        // signal rather than by exiting.
        waitpid (pid, &status, 0);

        juce::MemoryBlock bytes;
        outputFile.loadFileAsData (bytes);
        output.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
}

TEST (Tlkconvert, WithoutAnMp3EncoderADryRunFailsEveryFileAsTheRunDoes)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto source = writeSignal (folder["a.wav"], wav, { 44100.0, 2, 16, 4000, 1, {} });
    folder["empty"].createDirectory();

    // env points PATH and HOME at an empty folder, so no MP3 encoder can be found for format 4
    // through either.
    const juce::StringArray withoutEncoder { "/usr/bin/env", "PATH=" + folder["empty"].getFullPathName(),
                                             "HOME=" + folder["empty"].getFullPathName(), TLK_TOOL_PATH,
                                             "-f", "4", "-o", folder["empty"].getFullPathName() };
    juce::String dryOutput, runOutput;
    const auto dryExit = run (concatenated (withoutEncoder, { "--dry-run", source.getFullPathName() }), &dryOutput);
    const auto runExit = run (concatenated (withoutEncoder, { source.getFullPathName() }), &runOutput);

    EXPECT_EQ (dryExit, 1);
    EXPECT_EQ (runExit, 1);
    // The dry run must print the same failure line as the real run.
    EXPECT_EQ (dryOutput.trim(), "tlkconvert: " + source.getFullPathName() + ": failed: no MP3 encoder was found (install LAME)");
    EXPECT_EQ (runOutput.trim(), dryOutput.trim());
}

TEST (Tlkconvert, AnOutputThatCannotBeWrittenInFullLeavesNothingBehind)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto source = writeSignal (folder["long.wav"], wav, { 44100.0, 2, 16, 44100 * 20, 1, {} });
    const auto out = folder["out"];
    out.createDirectory();

    // A file size limit stands in for a full disk: writes beyond it fail.
    juce::String output;
    // The shell ignores SIGXFSZ, so writes past the limit fail with an error instead of killing
    // the tool; it then execs the tool, which is $0. The 20-second stereo 16-bit source holds
    // 3528000 bytes of samples, more than 1000 blocks.
    const auto exitCode = run ({ "sh", "-c", "trap '' XFSZ; ulimit -f 1000; exec \"$0\" \"$@\"",
                                 TLK_TOOL_PATH, "-f", "1", "-o", out.getFullPathName(), source.getFullPathName() },
                               &output);

    EXPECT_EQ (exitCode, 1);
    EXPECT_TRUE (output.contains ("failed: writing failed: ")) << output;
    // The failed output must leave no partial or temporary file behind.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "no partial or temporary file";
}

TEST (Tlkconvert, FilesWhoseNamesAreNotUtf8AreConvertedAndNamedAsTheUserSeesThem)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();

    // Source names are built from raw bytes that are not valid UTF-8, so they cannot pass through
    // juce::String.
    const auto folderBytes = std::string (folder.get().getFullPathName().toRawUTF8());
    const auto goodBytes = folderBytes + "/caf\xe9.wav";
    const auto damagedBytes = folderBytes + "/d\xe9g\xe2t.wav";

    const auto good = writeSignal (folder["good.wav"], wav, { 44100.0, 2, 16, 4000, 1, {} });
    const auto damaged = writeSignal (folder["damaged.wav"], wav, { 44100.0, 2, 16, 44100, 2, {} });
    ASSERT_EQ (std::rename (good.getFullPathName().toRawUTF8(), goodBytes.c_str()), 0);
    // Cut to 10000 bytes, the second WAV holds less audio than its header declares, which the tool
    // reports as damaged.
    ASSERT_EQ (::truncate (damaged.getFullPathName().toRawUTF8(), 10000), 0);
    ASSERT_EQ (std::rename (damaged.getFullPathName().toRawUTF8(), damagedBytes.c_str()), 0);

    std::string output;
    const auto exitCode = runToolWithBytes ({ "-f", "10", "-o", out.getFullPathName().toStdString(), goodBytes, damagedBytes },
                                            folder["output.txt"], output);

    // Exit 1 because one file failed, while the other is still converted under its UTF-8 output
    // name with all 4000 frames.
    EXPECT_EQ (exitCode, 1);
    EXPECT_NE (output.find (std::string (out.getFullPathName().toRawUTF8()) + "/caf\xc3\xa9.flac"), std::string::npos) << output;
    EXPECT_NE (output.find (damagedBytes + ": failed: damaged: the file ends after "), std::string::npos) << output;
    EXPECT_EQ (probe (out.getChildFile (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9.flac")))).frames, 4000);
}

TEST (Tlkconvert, ATerminatedRunRemovesItsPartialFileAndStartsNoOther)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();

    // The first source is two minutes of 24-bit audio, so it is still converting when the signal
    // comes; the second is small and must never start.
    const auto first = writeSignal (folder["first.wav"], wav, { 44100.0, 2, 24, 44100 * 120, 1, {} });
    const auto second = writeSignal (folder["second.wav"], wav, { 44100.0, 2, 16, 4000, 2, {} });

    const std::string tool (TLK_TOOL_PATH);
    const std::string folderArgument (out.getFullPathName().toRawUTF8());
    const std::string firstPath (first.getFullPathName().toRawUTF8());
    const std::string secondPath (second.getFullPathName().toRawUTF8());
    const char* const arguments[] = { tool.c_str(), "-j", "1", "-f", "12", "-o", folderArgument.c_str(),
                                      firstPath.c_str(), secondPath.c_str(), nullptr };

    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        execv (tool.c_str(), const_cast<char* const*> (arguments));
        _exit (127);
    }

    // The run has begun once the first output's temporary file is there.
    const auto started = runMessageLoopUntil ([&] { return out.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*") > 0
                                                         || out.getNumberOfChildFiles (juce::File::findFiles, "*.part") > 0; }, 60000);
    // The signal is sent whether or not the start was seen, so the child never lingers; started is
    // asserted only after waitpid has reaped it.
    kill (pid, SIGTERM);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (started);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "no partial file, and no second output";
}

TEST (Tlkconvert, ControlCStopsAnMp3FileInsteadOfEndingItsEncoder)
{
    // A terminal's Control-C reaches every process of its foreground group;
    // the tool, which catches it, must be the one that stops the encoder.
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto out = folder["out"];
    out.createDirectory();
    const auto source = writeSignal (folder["long.wav"], wav, { 44100.0, 2, 16, 44100 * 300, 1, {} });

    const std::string tool (TLK_TOOL_PATH);
    const std::string folderArgument (out.getFullPathName().toRawUTF8());
    const std::string sourcePath (source.getFullPathName().toRawUTF8());
    const std::string outputPath (folder["output.txt"].getFullPathName().toRawUTF8());
    const char* const arguments[] = { tool.c_str(), "-f", "6", "-o", folderArgument.c_str(), sourcePath.c_str(), nullptr };

    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        // A group of its own, as a shell gives each command it runs.
        setpgid (0, 0);
        const auto fd = ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2 (fd, STDOUT_FILENO);
        dup2 (fd, STDERR_FILENO);
        execv (tool.c_str(), const_cast<char* const*> (arguments));
        _exit (127);
    }

    // The encoder is at work once the file it writes has grown.
    juce::int64 firstSize = 0;
    // Keeps the first size seen (0 unless there is exactly one .part file) and waits up to 60
    // seconds for the file to grow past it.
    const auto encoding = runMessageLoopUntil ([&]
    {
        const auto parts = out.findChildFiles (juce::File::findFiles, false, "*.part");
        const auto size = parts.size() == 1 ? parts.getFirst().getSize() : 0;

        if (firstSize == 0)
            firstSize = size;

        return size > firstSize;
    }, 60000);
    // The child called setpgid(0, 0), so its group id is pid; a negative pid sends SIGINT to the
    // tool and the encoder alike, as a terminal does.
    kill (-pid, SIGINT);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (encoding);

    const auto output = folder["output.txt"].loadFileAsString();
    ASSERT_TRUE (WIFEXITED (status)) << output;
    EXPECT_EQ (WEXITSTATUS (status), 1) << output;
    // Only the single stopped line may appear, and the output folder must be empty.
    EXPECT_EQ (output.trim(), "tlkconvert: " + source.getFullPathName() + ": failed: stopped");
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "no output and no partial file";
}

TEST (Tlkconvert, WithPosixlyCorrectSetTheOptionsEndAtTheFirstFile)
{
    TemporaryFolder folder;
    juce::WavAudioFormat wav;
    const auto source = writeSignal (folder["a.wav"], wav, { 44100.0, 2, 16, 4000, 1, {} });

    juce::String output;
    // With POSIXLY_CORRECT, options end at the source, so "-f" and "12" are read as files. The
    // expected text pairs the source with "a (1).wav" in its own folder, and it reports "-f" as a
    // skipped file.
    const auto exitCode = run ({ "/usr/bin/env", "POSIXLY_CORRECT=1", TLK_TOOL_PATH, "-n", "-o", folder.get().getFullPathName(),
                                 source.getFullPathName(), "-f", "12" }, &output);

    EXPECT_EQ (exitCode, 1) << output;
    EXPECT_TRUE (output.contains (source.getFullPathName() + "\t" + folder["a (1).wav"].getFullPathName())) << output;
    EXPECT_TRUE (output.contains ("/-f: skipped: ")) << output;
}
