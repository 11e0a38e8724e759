#include "screen/display_setup.h"

namespace testing_support
{
    void prepareDisplay()
    {
        // Windows shows a program's windows as they are, window manager or not.
    }
}
