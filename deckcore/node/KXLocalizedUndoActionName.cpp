#include "deckcore/node/KXLocalizedUndoActionName.h"

#include "deckcore/util/KXExecutableResourceProvider.h"

std::string KXLocalizedUndoActionName(const std::string& key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, key, "UndoManager");
}
