/*
 * Buffers writes to a file stream and records in a shared StreamReport how many bytes reached the
 * file and the first error met. Small writes collect in the buffer. A write that would overflow it
 * first flushes the buffer and then goes straight to the file through passOn. passOn asks
 * WriteFaults how many bytes may pass and checks the file's status. Only the first error is kept.
 * The destructor flushes, so buffered bytes reach the file before the stream goes.
 */
#include "reporting_output_stream.h"

#include "write_faults.h"

ReportingOutputStream::ReportingOutputStream (std::unique_ptr<juce::FileOutputStream> unbufferedFile,
                                              StreamReport& reportToFill)
    : file (std::move (unbufferedFile)), report (reportToFill)
{
    buffer.reserve (bufferBytes);
}

ReportingOutputStream::~ReportingOutputStream()
{
    flush();
}

void ReportingOutputStream::flush()
{
    if (! buffer.empty())
    {
        passOn (buffer.data(), buffer.size());
        buffer.clear();
    }
}

bool ReportingOutputStream::setPosition (juce::int64 position)
{
    // The buffer must reach the file first, or its bytes would land at the new position.
    flush();
    const auto moved = file->setPosition (position);
    noteStatus();
    return moved;
}

juce::int64 ReportingOutputStream::getPosition()
{
    // Buffered bytes count, so this is where the next write lands.
    return file->getPosition() + (juce::int64) buffer.size();
}

bool ReportingOutputStream::write (const void* data, size_t numBytes)
{
    if (buffer.size() + numBytes <= (size_t) bufferBytes)
    {
        const auto* bytes = static_cast<const char*> (data);
        buffer.insert (buffer.end(), bytes, bytes + numBytes);
        // Buffered bytes have not been tried yet, but any earlier error still makes this write
        // report failure.
        return report.error.isEmpty();
    }

    flush();
    return passOn (data, numBytes);
}

bool ReportingOutputStream::passOn (const void* data, size_t numBytes)
{
    juce::String faultError;
    const auto allowed = WriteFaults::allowedBytes (report.bytesWritten, numBytes, faultError);
    // When nothing is allowed, the file is not touched and the call counts as written; the fault's
    // message below reports the missing bytes.
    const auto written = allowed == 0 || file->write (data, allowed);

    if (written)
        report.bytesWritten += (juce::int64) allowed;

    noteStatus();

    if (allowed < numBytes && report.error.isEmpty())
        report.error = faultError;

    if (! written && report.error.isEmpty())
        report.error = "the file system took only part of the data (is the disk full?)";

    return written && report.error.isEmpty();
}

void ReportingOutputStream::noteStatus()
{
    if (report.error.isEmpty() && file->getStatus().failed())
        report.error = file->getStatus().getErrorMessage();
}
