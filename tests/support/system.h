#pragma once

#include <juce_core/juce_core.h>

/** The tests' own needs that each system meets its own way; the build picks
    the implementation from support/posix or support/windows. */
namespace testing_support
{
    /** A copy of the stand-in encoder program in the folder, under the name
        that picks its behaviour (see stand_in_encoder.cpp). */
    juce::File standInEncoder (const juce::File& folder, const juce::String& behaviour);

    /** What the engine says of an encoder that died as the stand-in's
        "crashing" one does. */
    juce::String crashedEncoderReason();

    /** True when the calling thread runs below the normal priority. */
    bool thisThreadRunsBelowNormal();

    /** True while the process with that id runs; a zombie does not. */
    bool processIsAlive (int processId);

    /** Gives an existing file a second name, in the same file system; false
        where the system cannot. */
    bool makeHardLink (const juce::File& existing, const juce::File& link);

    /** Puts something that is not a regular file in the file's place, and
        returns the reason the engine gives for not reading it. */
    juce::String replaceWithSomethingNotAFile (const juce::File& file);
}
