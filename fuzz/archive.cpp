// Sequential archives (the "-EXUseArchiver" data of stored dictionaries): any bytes are
// unarchived without harm, and what unarchives archives again and unarchives to the same graph,
// judged by the archived form as for keyed archives (keyed_archive.cpp).
#include "deckcore/util/collections/KXIndexPath.h"
#include "deckcore/util/objects/KXUID.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Archiver.h"
#include "platform/foundation/Unarchiver.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const plat::KeyedUnarchiver::ClassNames allowed
        = { KXCFUUID::classObject().name(), KXIndexPath::classObject().name() };
    plat::AutoreleasePool pool;
    plat::Error error;
    plat::Value value = plat::Unarchiver::unarchivedValue(plat::Data(data, size), allowed, &error);
    if (value.isNull()) return 0;

    plat::Value archive = plat::Archiver::archivedPropertyList(value, &error);
    if (archive.isNull()) fuzz::fail("an unarchived value cannot be archived again", error);
    plat::Value again = plat::Unarchiver::unarchivedValueFromPropertyList(archive, allowed, &error);
    if (again.isNull()) fuzz::fail("an archive written from an unarchived value does not unarchive", error);
    plat::Value archiveAgain = plat::Archiver::archivedPropertyList(again, &error);
    if (!fuzz::sameValue(archive, archiveAgain))
        fuzz::failValues("an archive changed in a round trip", archive, archiveAgain);
    return 0;
}
