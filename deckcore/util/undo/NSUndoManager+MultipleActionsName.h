// Naming a step made of several changes (a move of several objects): the name is registered with
// the step itself, so that undoing and redoing it name the step again.
#pragma once

#include "platform/foundation/UndoManager.h"

#include <string>

// Whether the manager names such steps: every undo manager does, unless its class answers
// "isMultipleActionsNameEnabled" by name with NO (an undo manager whose naming is switched off).
bool isMultipleActionsNameEnabled(plat::UndoManager* undoManager);

// When enabled, first registers on the manager an undo of "setMultipleActionsName:" with the
// same name and the manager as target; then sets the name as the current action name. A null
// manager ignores it.
void setMultipleActionsName(plat::UndoManager* undoManager, const std::string& name);
