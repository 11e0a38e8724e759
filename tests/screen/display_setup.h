#pragma once

namespace testing_support
{
    /** Makes the display ready for components shown on it by the tests, as
        far as this system needs it; safe to call any number of times. */
    void prepareDisplay();
}
