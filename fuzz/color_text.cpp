// Colour texts of stored values ("r g b a", "g<level> [alpha]"): any text is read without
// harm, and the text written for the colour it reads (six decimals a component) reads back as a
// colour that writes the same text.
#include "deckcore/util/graphics/NSColor+KXExtensions.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Ref<plat::Color> color = quorColorWithString(std::string(reinterpret_cast<const char*>(data), size));
    if (!color) fuzz::fail("a colour text gives no colour");
    std::string written = quorStringRepresentation(*color);
    plat::Ref<plat::Color> again = quorColorWithString(written);
    if (!again) fuzz::fail("a written colour text gives no colour: " + written);
    std::string writtenAgain = quorStringRepresentation(*again);
    if (writtenAgain != written) fuzz::failTexts("a colour text changed in a round trip", written, writtenAgain);
    return 0;
}
