#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What became of the bytes written to an output file, kept after the
    writer that owned the stream has deleted it. */
struct StreamReport
{
    juce::int64 bytesWritten = 0;
    juce::String error;
};

/** Writes the temporary file through a buffer of its own and remembers how
    much was written and whether the file system refused anything, so that
    the result is known after the writer has deleted its stream.

    Flushing empties the buffer into the file but does not force it onto
    the disk: the framework's file stream would wait for the disk at every
    flush, which costs more than the copying itself on the fast rows.

    Every write goes through WriteFaults, so tests can make it fail as a
    full disk would. */
class ReportingOutputStream : public juce::OutputStream
{
public:
    ReportingOutputStream (std::unique_ptr<juce::FileOutputStream> unbufferedFile, StreamReport& reportToFill);
    ~ReportingOutputStream() override;

    void flush() override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

    static constexpr int bufferBytes = 16384;

private:
    bool passOn (const void* data, size_t numBytes);
    void noteStatus();

    std::unique_ptr<juce::FileOutputStream> file;
    StreamReport& report;
    std::vector<char> buffer;
};
