// Stored attributed strings: any bytes are read as a property list in whatever form they are,
// and what reads is read as an attributed string, which never fails. The string is written,
// the written form read again, and the result must be the first string in stored terms: the
// same characters, the same storable attributes and the same stored runs. The first string may
// also hold attributes outside the storable list (reading keeps them, writing leaves them out),
// so those are taken off it before the comparison. Writing the second string again must give
// exactly the written form of the first with those taken off.
#include "deckcore/util/text/NSAttributedString+EXAttributedString.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Value plist = plat::PropertyList::read(fuzz::bytes(data, size));
    if (plist.isNull()) return 0;
    plat::Ref<plat::AttributedString> first = attributedStringWithExtraDictionary(plist);
    if (!first) fuzz::fail("a stored attributed string read as nothing");

    plat::Value written = extraDictionaryWithAttributedString(first.get());
    plat::Error error;
    plat::Data bytes = plat::PropertyList::writeBinary(written, &error);
    if (bytes.empty()) fuzz::fail("a read attributed string is written as no property list", error);
    plat::Value writtenRead = plat::PropertyList::read(bytes, nullptr, &error);
    if (!fuzz::sameValue(written, writtenRead))
        fuzz::failValues("a written attributed string reads back as another property list", written, writtenRead);
    plat::Ref<plat::AttributedString> second = attributedStringWithExtraDictionary(writtenRead);
    if (!second) fuzz::fail("a written attributed string read back as nothing");

    auto stored = plat::MutableAttributedString::createWithAttributedString(*first);
    for (size_t i = 0; i < first->length();) {
        plat::Range run;
        plat::Dictionary attributes = first->attributesAtIndex(i, &run);
        for (const auto& [name, value] : attributes)
            if (!quorIsStorableStringAttribute(name)) stored->removeAttribute(name, run);
        i = run.location + std::max<uint64_t>(run.length, 1);
    }
    if (!isExtraEqualToAttributedString(*stored, second.get()))
        fuzz::failValues("an attributed string read back is not the one written",
            extraDictionaryWithAttributedString(first.get()), extraDictionaryWithAttributedString(second.get()));

    plat::Value writtenAgain = extraDictionaryWithAttributedString(second.get());
    if (!fuzz::sameValue(extraDictionaryWithAttributedString(stored.get()), writtenAgain))
        fuzz::failValues("an attributed string read back writes another form", written, writtenAgain);
    return 0;
}
