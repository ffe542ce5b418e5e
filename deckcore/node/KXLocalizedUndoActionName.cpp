/*
 * Looks the name up through the shared resource provider, passing the key again as value.
 */
#include "deckcore/node/KXLocalizedUndoActionName.h"

#include "deckcore/util/system/KXExecutableResourceProvider.h"

std::string KXLocalizedUndoActionName(const std::string& key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, key, "UndoManager");
}
