// The 8-byte coder that holds brush strokes: the first input byte chooses, bit by bit, whether
// each value is read as a double or an unsigned integer; the rest are the stored bytes. Reading
// never moves past the end, and the values read write back to the bytes they came from.
#include "deckcore/storage/KXArchiver.h"
#include "deckcore/storage/KXUnarchiver.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    if (size == 0) return 0;
    unsigned kinds = data[0];
    plat::Data stored(data + 1, size - 1);
    auto reader = plat::make<KXUnarchiver>(stored);
    auto writer = plat::make<KXArchiver>();
    for (unsigned i = 0;; ++i) {
        size_t before = reader->offset();
        if (kinds >> (i % 8) & 1) {
            double value = 0.25;
            reader->decodeDouble(value);
            if (reader->offset() == before) {
                if (value != 0.25) fuzz::fail("a value was read past the end");
                break;
            }
            writer->encodeDouble(value);
        } else {
            uint64_t value = 7;
            reader->decodeUInt64(value);
            if (reader->offset() == before) {
                if (value != 7) fuzz::fail("a value was read past the end");
                break;
            }
            writer->encodeUInt64(value);
        }
        if (reader->offset() != before + 8) fuzz::fail("a value took other than 8 bytes");
    }
    if (stored.size() - reader->offset() >= 8) fuzz::fail("reading stopped with a whole value left");
    plat::Data written = writer->archiverData();
    if (written.view() != stored.view().substr(0, reader->offset()))
        fuzz::failTexts("values read write back other bytes", stored.view(), written.view());
    return 0;
}
