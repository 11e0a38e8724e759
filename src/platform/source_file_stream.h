#pragma once

#include <juce_core/juce_core.h>

/** A source file read through the system's own handle, opened once it had
    been checked: what is read is that file, whatever takes its name later.
    Each system supplies the reading and the seeking. */
class SourceFileStream : public juce::InputStream
{
public:
    explicit SourceFileStream (juce::int64 size) : totalLength (size) {}

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override           { return position >= totalLength; }
    juce::int64 getPosition() override    { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || ! seekTo (newPosition))
            return false;

        position = newPosition;
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* bytes = static_cast<char*> (destination);
        int done = 0;

        while (done < maxBytes)
        {
            const auto got = readSome (bytes + done, maxBytes - done);

            if (got <= 0)
                break;

            done += got;
        }

        position += done;
        return done;
    }

protected:
    /** Reads up to maxBytes at the handle's position: how many it read, 0 at
        the end of the file or when reading failed. */
    virtual int readSome (void* destination, int maxBytes) = 0;

    virtual bool seekTo (juce::int64 newPosition) = 0;

private:
    juce::int64 totalLength;
    juce::int64 position = 0;
};
