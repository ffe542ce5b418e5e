// The old text form of property lists: any bytes are read without harm, and what reads writes
// and reads back the same.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value value = plat::PropertyList::readOpenStep(fuzz::bytes(data, size));
    if (!value.isNull()) fuzz::checkPropertyListRoundTrip(value, plat::PropertyListFormat::OpenStep);
    return 0;
}
