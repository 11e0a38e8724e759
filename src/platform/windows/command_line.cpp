#include "command_line.h"

namespace
{
    /** Quoted when it holds white space or quotes or is empty; a quote
        inside is escaped with a backslash, and the backslashes before a
        quote, or before the closing one, are doubled. Elsewhere backslashes
        stand for themselves. */
    juce::String quoteArgument (const juce::String& argument)
    {
        if (argument.isNotEmpty() && ! argument.containsAnyOf (" \t\n\v\""))
            return argument;

        juce::String quoted ("\"");
        int backslashes = 0;

        for (auto c = argument.getCharPointer(); ! c.isEmpty(); ++c)
        {
            if (*c == '\\')
            {
                ++backslashes;
                continue;
            }

            const auto before = *c == '"' ? backslashes * 2 + 1 : backslashes;
            quoted << juce::String::repeatedString ("\\", before) << juce::String::charToString (*c);
            backslashes = 0;
        }

        return quoted + juce::String::repeatedString ("\\", backslashes * 2) + "\"";
    }
}

juce::String makeCommandLine (const juce::StringArray& arguments)
{
    juce::StringArray quoted;

    for (const auto& argument : arguments)
        quoted.add (quoteArgument (argument));

    return quoted.joinIntoString (" ");
}
