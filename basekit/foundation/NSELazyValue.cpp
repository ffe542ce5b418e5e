#include "basekit/foundation/NSELazyValue.h"

#include <time.h>

// Gives polling loops a short sleep; a signal may end it early.
void NSESleepOneMicrosecond()
{
    struct timespec wait = { 0, 1000 };
    nanosleep(&wait, nullptr);
}
