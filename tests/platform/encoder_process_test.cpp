#include "platform/encoder_process.h"
#include "support/audio_fixtures.h"
#include "support/system.h"

#include <gtest/gtest.h>

using namespace testing_support;

// The encoder gets every argument exactly as given, whatever it holds, and
// every byte written to it, with no shell or command line in between.
TEST (EncoderProcess, ArgumentsAndInputReachTheProgramUnchanged)
{
    TemporaryFolder folder;
    const auto program = standInEncoder (folder.get(), "arguments");
    const auto output = folder[juce::String (juce::CharPointer_UTF8 ("out \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5.txt"))];

    const juce::StringArray arguments {
        "two words",
        "say \"hi\" and 'bye'",
        "ends with a backslash\\",
        "$HOME %PATH% `date` ; | & < > *",
        juce::String (juce::CharPointer_UTF8 ("\xc3\x9cnic\xc3\xb8" "de_\xe6\x97\xa5\xe6\x9c\xac_\xf0\x9f\x8e\xb5")),
        "-",
        output.getFullPathName(),
    };

    juce::MemoryBlock input (300000);

    // Adding i / 256 to i * 7 shifts the pattern in each 256-byte run, so a block that is dropped
    // or repeated would not match.
    for (size_t i = 0; i < input.getSize(); ++i)
        input[i] = (char) (i * 7 + i / 256);

    // Never set, so the process is never asked to stop partway.
    const std::atomic<bool> neverStop { false };
    EncoderProcess process ("the stand-in", neverStop);
    juce::String failure;

    juce::StringArray command { program.getFullPathName() };
    command.addArray (arguments);

    ASSERT_TRUE (process.start (command, failure)) << failure;
    ASSERT_TRUE (process.write (input.getData(), input.getSize(), failure)) << failure;
    ASSERT_TRUE (process.finish (failure)) << failure;

    juce::MemoryBlock written;
    ASSERT_TRUE (output.loadFileAsData (written));
    ASSERT_GE (written.getSize(), input.getSize());
    EXPECT_EQ (juce::MemoryBlock (written.getData(), input.getSize()), input) << "every byte, none changed";

    // The arguments follow the input as text; trimEnd drops the last line break so that splitting
    // gives no empty final line.
    const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (static_cast<const char*> (written.getData()) + input.getSize(),
                                                                            (int) (written.getSize() - input.getSize())).trimEnd());
    EXPECT_EQ (lines, arguments);
}
