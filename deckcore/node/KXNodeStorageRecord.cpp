/*
 * Registers the record's class and walks a wrapper tree depth first, reading each regular file for
 * the side effect of loading it.
 */
#include "deckcore/node/KXNodeStorageRecord.h"

#include "platform/foundation/FileWrapper.h"

QUOR_DEFINE_CLASS(KXNodeStorageRecord, "KXNodeStorageRecord")

void KXLoadLazilyReadContents(const plat::FileWrapper* wrapper)
{
    if (wrapper->isRegularFile()) {
        (void)wrapper->regularFileContents();
    } else if (wrapper->isDirectory()) {
        for (const auto& [name, child] : wrapper->fileWrappers()) KXLoadLazilyReadContents(child.get());
    }
}
