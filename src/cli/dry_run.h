#pragma once

#include "command_line.h"
#include "conversion/audio_formats.h"

/** A run that reads every source's header and says what would be written
    where, but writes nothing: no output, no temporary file, no folder. */
namespace DryRun
{
    /** Prints "SOURCE<tab>OUTPUT" on stdout for each file the run would
        convert, in the order given, with the names the run would give the
        outputs; on stderr, the lines the run prints for the files it would
        skip or fail to read. Returns the exit status the run would have. */
    int report (const CommandLine& commandLine, const AudioFormats& formats);
}
