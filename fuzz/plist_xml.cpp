// XML property lists: any bytes are read without harm, and what reads writes and reads back
// the same, and so does writing it in the binary form.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value value = plat::PropertyList::readXML(fuzz::bytes(data, size));
    if (value.isNull()) return 0;
    fuzz::checkPropertyListRoundTrip(value, plat::PropertyListFormat::XML);
    // The binary form carries everything the others do.
    fuzz::checkPropertyListRoundTrip(value, plat::PropertyListFormat::Binary);
    return 0;
}
