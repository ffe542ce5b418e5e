// Keyed archives: any bytes are unarchived without harm, and what unarchives archives again and
// unarchives to the same graph. Objects compare by their archived form (an archived object's
// equality may be its identity), so the check is that archiving the value read back gives the
// same archive as archiving the first value.
//
// Besides the standard value classes, the archive may hold the classes that stored files allow
// in archive data (identifiers), the index path and the gradient colour, whose decoding is the
// system's own, with the plain colour a gradient keeps as its original.
#include "deckcore/util/collections/KXIndexPath.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/objects/KXUID.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const plat::KeyedUnarchiver::ClassNames allowed = { KXCFUUID::classObject().name(),
        KXIndexPath::classObject().name(), KXGradientColor::classObject().name(), "NSColor" };
    plat::AutoreleasePool pool;
    plat::Error error;
    plat::Value value = plat::KeyedUnarchiver::unarchivedValue(plat::Data(data, size), allowed, &error);
    if (value.isNull()) return 0;

    plat::Value archive = plat::KeyedArchiver::archivedPropertyList(value, &error);
    if (archive.isNull()) fuzz::fail("an unarchived value cannot be archived again", error);
    plat::Value again = plat::KeyedUnarchiver::unarchivedValueFromPropertyList(archive, allowed, &error);
    if (again.isNull()) fuzz::fail("an archive written from an unarchived value does not unarchive", error);
    plat::Value archiveAgain = plat::KeyedArchiver::archivedPropertyList(again, &error);
    if (!fuzz::sameValue(archive, archiveAgain))
        fuzz::failValues("an archive changed in a round trip", archive, archiveAgain);
    return 0;
}
