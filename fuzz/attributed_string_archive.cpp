// Keyed archives of attributed strings: any bytes are unarchived without harm, with the classes
// of styled text allowed, and an attributed string that comes out archives again and reads back
// to the same text with the same attributes. Attribute values are objects whose equality may be
// their identity (a pattern colour), so the strings compare by their archived form.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const plat::KeyedUnarchiver::ClassNames allowed
        = { "NSAttributedString", "NSMutableAttributedString", "NSTextStorage", "NSColor", "NSFont", "NSParagraphStyle",
              "NSMutableParagraphStyle", "NSShadow", "NSTextTab", "NSTextList", "NSTextAttachment", "NSURL" };
    plat::AutoreleasePool pool;
    plat::Error error;
    plat::Value value = plat::KeyedUnarchiver::unarchivedValue(plat::Data(data, size), allowed, &error);
    auto* string = value.asObject<plat::AttributedString>();
    if (!string) return 0;

    plat::Value archive = plat::KeyedArchiver::archivedPropertyList(value, &error);
    if (archive.isNull()) fuzz::fail("an unarchived attributed string cannot be archived again", error);
    plat::Value again = plat::KeyedUnarchiver::unarchivedValueFromPropertyList(archive, allowed, &error);
    auto* back = again.asObject<plat::AttributedString>();
    if (!back) fuzz::fail("an archive written from an attributed string does not unarchive", error);
    if (back->characters() != string->characters() || back->numberOfRuns() != string->numberOfRuns())
        fuzz::failTexts("an attributed string changed in a round trip", string->string(), back->string());
    plat::Value archiveAgain = plat::KeyedArchiver::archivedPropertyList(again, &error);
    if (!fuzz::sameValue(archive, archiveAgain))
        fuzz::failValues("an attributed string's archive changed in a round trip", archive, archiveAgain);
    return 0;
}
