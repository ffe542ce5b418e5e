// The platform's positional coder, which image regions and brush strokes are stored through: the
// first input byte chooses, two bits a step, what each step reads (a double, an unsigned
// integer, one byte or a data object); the rest are the stored bytes. A step fails only when what
// is left cannot hold it, a failed step moves nothing, and what was read writes back to exactly
// the bytes it came from.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PositionalCoder.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstring>

namespace {

// One value of type T read and written again; a refused read must leave `sentinel` in place.
template <class T>
bool readValue(plat::ValueCoder& reader, plat::ValueCoder& writer, bool (plat::ValueCoder::*decode)(T&),
    void (plat::ValueCoder::*encode)(T), T sentinel)
{
    T value = sentinel;
    if ((reader.*decode)(value)) {
        (writer.*encode)(value);
        return true;
    }
    if (std::memcmp(&value, &sentinel, sizeof value) != 0) fuzz::fail("a refused value was written");
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    if (size == 0) return 0;
    const unsigned kinds = data[0];
    plat::Data stored(data + 1, size - 1);
    auto reader = plat::make<plat::PositionalUnarchiver>(stored);
    auto writer = plat::make<plat::PositionalArchiver>();
    for (unsigned step = 0;; ++step) {
        const size_t before = reader->offset();
        const uint64_t left = reader->bytesLeft();
        if (left != stored.size() - before) fuzz::fail("bytes left do not match the position");
        bool read = false;
        uint64_t need = 0; // the least bytes the step must find
        switch (kinds >> (2 * (step % 4)) & 3) {
        case 0:
            read = readValue(*reader, *writer, &plat::ValueCoder::decodeDouble, &plat::ValueCoder::encodeDouble, 0.25);
            need = 8;
            break;
        case 1:
            read = readValue(
                *reader, *writer, &plat::ValueCoder::decodeUInt64, &plat::ValueCoder::encodeUInt64, uint64_t(7));
            need = 8;
            break;
        case 2:
            read = readValue(
                *reader, *writer, &plat::ValueCoder::decodeUInt8, &plat::ValueCoder::encodeUInt8, uint8_t(3));
            need = 1;
            break;
        default: {
            std::optional<plat::Data> object = reader->decodeDataObject();
            read = object.has_value();
            if (read) {
                need = 8 + object->size();
                writer->encodeDataObject(*object);
            } else {
                need = left >= 8 ? left + 1 : 8;
                if (left >= 8) {
                    uint64_t length = 0;
                    for (int i = 7; i >= 0; --i) length = length << 8 | stored.bytes()[before + size_t(i)];
                    if (length <= left - 8) fuzz::fail("a data object that is there was refused");
                }
            }
        }
        }
        if (!read) {
            if (reader->offset() != before) fuzz::fail("a refused step moved the position");
            if (left >= need) fuzz::fail("a value that is there was refused");
            break;
        }
        if (reader->offset() != before + need) fuzz::fail("a step took other than its bytes");
    }
    const plat::Data written = writer->archiverData();
    if (written.view() != stored.view().substr(0, reader->offset()))
        fuzz::failTexts("values read write back other bytes", stored.view(), written.view());
    return 0;
}
