// The endian atom list of a sound description, as movie files and exporter settings carry it:
// any bytes are walked without reading past them (an atom below 8 bytes or past the block ends
// the walk), and what a walk that reached the terminator found is written again and read back
// the same.
#include "deckcore/audio/AUFormatUtilities.h"
#include "fuzz/FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that the sanitizer sees any read past its end.
    std::vector<uint8_t> block(data, data + size);
    plat::OSType format = 0;
    bool littleEndian = false;
    const int answer = GetFormatAndEndianFromAtomsList(block, &format, &littleEndian);
    if (answer != 0 && answer != 1) fuzz::fail("the walk answers neither 0 nor 1");
    // Either out may be absent.
    if (GetFormatAndEndianFromAtomsList(block, nullptr, nullptr) != answer)
        fuzz::fail("the walk answers otherwise without outs");
    if (answer != 1) return 0;

    std::vector<uint8_t> written;
    if (CreateEndianAtomsList(format, littleEndian, written) != 0 || written.size() != 30)
        fuzz::fail("the list of what was read cannot be written");
    plat::OSType again = 0;
    bool againLittle = !littleEndian;
    if (GetFormatAndEndianFromAtomsList(written, &again, &againLittle) != 1 || again != format
        || againLittle != littleEndian)
        fuzz::fail("the written list reads back otherwise");
    return 0;
}
