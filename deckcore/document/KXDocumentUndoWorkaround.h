// The platform's document with one correction of its change count: removing every undo action
// of one target (an edit mode that ends and takes its steps with it) takes those steps off the
// undo stack without undoing them, so the document would go on counting them as edits it can
// never get back to the saved state from. The removal goes through here, which counts one
// undone change per step removed.
#pragma once

#include "platform/ui/Document.h"

class KXDocumentUndoWorkaround : public plat::Document {
    QUOR_OBJECT(KXDocumentUndoWorkaround, plat::Document)
public:
    KXDocumentUndoWorkaround() = default;

    // Removes the undo actions of `target` (an edit mode's undo target) and counts one undone
    // change for each step that went with them.
    void removeAllUndoActionsWithEditModeTarget(const plat::Object* target);

protected:
    ~KXDocumentUndoWorkaround() override = default;
};
