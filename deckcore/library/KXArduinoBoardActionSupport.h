// What the board setup and watcher actions share: the announcement of a change with its user
// info (the validation status outermost when it is named), the undo steps that bracket an undone
// change with change kinds 256 and 512, and the reading of the numbers their stored text holds.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <cstdint>
#include <functional>
#include <string>

// Change kinds posted before and after a change made by an undo or redo step.
inline constexpr uint32_t KXArduinoUndoOrRedoWillChange = 256;
inline constexpr uint32_t KXArduinoUndoOrRedoDidChange = 512;

// Will-change (1) or did-change (2) of `attribute`, joined by the validation status when
// `validation`: outermost, so first on will-change and last on did-change.
void KXArduinoAnnounce(
    KXAction* action, uint32_t change, const plat::Protocol& attribute, bool validation, const plat::Value& userInfo);

// With an undo manager that registers: names the step with the "UndoManager" text of `undoName`
// and registers, in this order, the announcement of 512, `restore` and the announcement of 256,
// so that undoing announces 256, restores, and announces 512.
void KXArduinoRegisterUndo(KXAction* action, const char* undoName, const plat::Protocol& attribute,
    const plat::Value& userInfo, std::function<void()> restore);

// A decimal integer at the start of stored text (a number is taken as it is); 0 when there is none,
// as a plain decimal reading gives.
int64_t KXArduinoStoredInteger(const plat::Value& value);
