#include "deckcore/document/KXDocumentUndoWorkaround.h"

QUOR_DEFINE_CLASS(KXDocumentUndoWorkaround, "KXDocumentUndoWorkaround")

void KXDocumentUndoWorkaround::removeAllUndoActionsWithEditModeTarget(const plat::Object* target)
{
    plat::UndoManager* undo = undoManager();
    const size_t before = undo->undoGroupCount();
    undo->removeAllActionsWithTarget(target);
    const size_t after = undo->undoGroupCount();
    for (size_t removed = after; removed < before; ++removed) updateChangeCount(ChangeUndone);
}
