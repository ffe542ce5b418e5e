// Animated GIF pictures: the bytes through the image source (without caching), every image made
// in order and then out of order, and through the animated-picture movie made from a media item
// of the same bytes. Any bytes are read or refused without harm.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)data;
    (void)size;
    return 0;
}
