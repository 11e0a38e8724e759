#pragma once

#include "../conversion/audio_formats.h"

#include <functional>

/** A readable file found inside a dropped folder, with the folders that lead
    to it from the dropped folder's parent: "Drums", "Kicks" for
    Drums/Kicks/k1.wav when Drums was dropped. */
struct FoundFile
{
    juce::File file;
    juce::StringArray subfolder;
};

/** Walks a folder for the files the engine reads, at any depth.

    Files come in the order of their paths, each part compared naturally and
    without regard to case ("kick 2" before "kick 10"). Hidden files and
    folders are passed over, and symbolic links to folders are not followed,
    so a link back up the tree cannot make the walk run forever. The folder
    parts of each found file are names the walk read from the file system
    below the dropped folder, never anything that leads out of it. */
namespace FolderWalk
{
    /** Calls onFile for every readable file in order; onFile returns false to
        end the walk early. */
    void walk (const juce::File& folder, const AudioFormats& formats,
               const std::function<bool (const FoundFile&)>& onFile);

    /** The order of two names within one folder. */
    bool comesBefore (const juce::File& a, const juce::File& b);
}
