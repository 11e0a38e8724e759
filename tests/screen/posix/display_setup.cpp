#include "screen/display_setup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace testing_support
{
    /** Without a window manager some of the window properties the framework
        sets name atoms that do not exist, and Xlib's default error handler
        ends the process. The framework installs a forgiving handler only in a
        standalone application, so the tests install one of their own, once
        the framework has opened the display. */
    void prepareDisplay()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        static const bool installed = []
        {
            juce::Desktop::getInstance().getDisplays();

            if (auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
                if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (library, "XSetErrorHandler")))
                    setHandler ([] (void*, void*) { return 0; });

            return true;
        }();

        juce::ignoreUnused (installed);
    }
}
