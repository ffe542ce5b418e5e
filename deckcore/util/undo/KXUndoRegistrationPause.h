// Undo registration off on an undo manager for the life of a scope, for changes the user did not
// make (removing what playing added, setting up a visualisation). The manager counts disabling,
// so pauses nest; without a manager nothing happens.
#pragma once

#include "platform/foundation/UndoManager.h"

class KXUndoRegistrationPause {
public:
    explicit KXUndoRegistrationPause(plat::UndoManager* undo)
        : undo_(undo)
    {
        if (undo_) undo_->disableUndoRegistration();
    }
    ~KXUndoRegistrationPause()
    {
        if (undo_) undo_->enableUndoRegistration();
    }
    KXUndoRegistrationPause(const KXUndoRegistrationPause&) = delete;
    KXUndoRegistrationPause& operator=(const KXUndoRegistrationPause&) = delete;

private:
    plat::Ref<plat::UndoManager> undo_;
};
