// Undo action names are the texts of the running program's "UndoManager" strings table, keyed
// by their English text ("Change Size", "Add Item"); a missing entry gives the key itself.
#pragma once

#include <string>

std::string KXLocalizedUndoActionName(const std::string& key);
