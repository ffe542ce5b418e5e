// The property-list reader that finds the form from the bytes (what files and stored nodes go
// through): any bytes are read without harm, and what reads, written in the form it was found
// in, is found in that form again and reads back the same.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::PropertyListFormat format;
    plat::Value value = plat::PropertyList::read(fuzz::bytes(data, size), &format);
    if (!value.isNull()) fuzz::checkPropertyListRoundTrip(value, format, /* detectingReader */ true);
    return 0;
}
