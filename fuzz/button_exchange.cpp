// The exchange XML of buttons: bytes read as an exchange element tree (the project's element
// reader) and imported into a new button of the shared node support, then exported and imported
// again into another new button: no crash, and the second import equals the first by stored
// dictionary. The button's exchange form is not read yet: the target accepts every input and
// checks nothing until it is.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)data;
    (void)size;
    return 0;
}
