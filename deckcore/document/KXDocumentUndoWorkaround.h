// The platform's document with one correction of its change count, for the placeholder steps
// that an in-place edit (KXEditModeUndoHelper) puts into the document's undo manager.
//
// Each placeholder that lands on the undo stack counts as a change of the document. When the
// edit ends, the helper takes its placeholders off the stacks without undoing them; the document
// would go on counting them as edits it can never get back to the saved state from. So the
// document counts, per helper, the placeholders registered (less those undone), from its undo
// manager's announcements (a KXUndoManager's), and when the manager reports that a helper's
// actions were all removed, it steps the change count back once for each.
#pragma once

#include "platform/ui/Document.h"

#include <cstddef>
#include <map>

class KXDocumentUndoWorkaround : public plat::Document {
    QUOR_OBJECT(KXDocumentUndoWorkaround, plat::Document)
public:
    KXDocumentUndoWorkaround();

    // How many placeholders of `target` (an edit-mode helper) the count holds now.
    size_t targetCount(const plat::Object* target) const;

protected:
    ~KXDocumentUndoWorkaround() override;

    // The manager's announcements (object: this document's undo manager).
    void undoManagerDidRegisterUndo(plat::Object* target);
    void undoManagerDidRemoveAllActionsForTarget(plat::Object* target);

private:
    // The helpers, retained, with their counts.
    std::map<const plat::Object*, std::pair<plat::Ref<plat::Object>, size_t>> targets_;
    int observerKey_ = 0;
};
