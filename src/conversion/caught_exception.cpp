/*
 * Rethrows the exception being handled and turns its type into a reason, testing the most specific
 * type first.
 */
#include "caught_exception.h"

#include <new>

juce::String describeCaughtException()
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return "there was not enough memory to convert it";
    }
    catch (const std::exception& error)
    {
        return "an unexpected error: " + juce::String (error.what());
    }
    catch (...)
    {
        return "an unexpected error";
    }
}
