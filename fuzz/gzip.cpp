// Gzip members and compress streams (the gzip form of a package, and any bytes handed to the
// gzip method): any bytes unpack without harm, the message is one of those gzip prints, and the
// method takes the bytes only when the message allows. What was unpacked whole packs again and
// unpacks to the same bytes (up to 64 KB of them).
#include "deckcore/storage/KXGzipArchiver.h"
#include "deckcore/storage/KXSimpleArchiver.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Data input(data, size);
    auto archiver = plat::make<KXGzipArchiver>();
    archiver->setInputData(input);
    if (archiver->unpack() != 0) fuzz::failTexts("unpacking bytes in memory was aborted", archiver->errorString(), "");
    std::string message = archiver->errorString();
    bool whole = message.empty() || message == KXGzipArchiver::kTrailingGarbageWarning;
    if (!whole && !message.starts_with("data error on -: ") && message != "unexpected end of file on -\n")
        fuzz::failTexts("a message gzip does not print", message, "");

    auto method = plat::make<KXSimpleArchiver>();
    auto unpacked = method->uncompressData(input);
    if (unpacked.has_value() != whole) fuzz::failTexts("the gzip method disagrees with the message", message, "");
    if (!unpacked) return 0;
    const auto& output = archiver->outputData();
    if (unpacked->view() != std::string_view(reinterpret_cast<const char*>(output.data()), output.size()))
        fuzz::fail("the gzip method answered other bytes than the unpacking");

    // LZW makes outputs the square of their input's size, and packing them at level 9 would
    // take most of the run; the round trip is for the packing of ordinary outputs.
    if (unpacked->size() > 65536) return 0;
    auto packed = method->compressData(*unpacked);
    if (!packed) fuzz::fail("unpacked bytes cannot be packed");
    auto again = method->uncompressData(*packed);
    if (!again || again->view() != unpacked->view())
        fuzz::failTexts("packed bytes unpack to other bytes", unpacked->view(), again ? again->view() : "(none)");
    return 0;
}
