// Text portions pasted by another program: any bytes are read as a property list in whatever
// form they are, put on a private pasteboard under both portion types, and read as a portion of
// each. A portion that comes out is written again and must read back the same: the same values,
// which write the same stored dictionary.
#include "deckcore/text/KXTextPortionSerialization.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Pasteboard.h"

namespace {

void checkType(plat::Pasteboard* board, const plat::Value& plist, const char* type)
{
    board->declareTypes({ type });
    if (!board->setPropertyListForType(plist, type)) return;
    auto first = KXTextPortionSerialization::textPortionWithPasteboardType(board, type);
    if (!first) return;
    board->declareTypes({ type });
    plat::Value entry = extraDictionaryRepresentation(first.get());
    if (!entry.isDictionary()) fuzz::fail("a portion read has no stored dictionary");
    // The pasteboard takes property lists that have an XML form only (not a date beyond the text
    // form, say); such a portion cannot be written there.
    plat::Error error;
    if (plat::PropertyList::writeXML(entry, &error).empty()) return;
    if (!first->writeToPasteboardType(board, type)) fuzz::fail("a portion read is not written");
    auto second = KXTextPortionSerialization::textPortionWithPasteboardType(board, type);
    if (!second) fuzz::fail("a written portion reads as nothing");
    if (bool(first->attributedString()) != bool(second->attributedString())
        || bool(first->attributesDictionary()) != bool(second->attributesDictionary()))
        fuzz::fail("a written portion reads back with other values");
    // Values hold objects (and maybe NaN): compared by their written forms.
    plat::Value a = extraDictionaryRepresentation(first.get());
    plat::Value b = extraDictionaryRepresentation(second.get());
    if (!fuzz::sameValue(a, b)) fuzz::failValues("a written portion reads back as another portion", a, b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Value plist = plat::PropertyList::read(fuzz::bytes(data, size));
    if (plist.isNull()) return 0;
    static plat::Pasteboard* board = plat::Pasteboard::pasteboardWithUniqueName();
    checkType(board, plist, KXSerializedRichTextPasteboardType);
    checkType(board, plist, KXSerializedFontAttributesPasteboardType);
    board->clearContents();
    return 0;
}
