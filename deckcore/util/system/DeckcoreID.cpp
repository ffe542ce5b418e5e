#include "deckcore/util/system/DeckcoreID.h"

const void* DeckcoreID::anchor()
{
    // A static of this library: its address tells which file the library was loaded from.
    static const char mark = 0;
    return &mark;
}
