/*
 * Two observers, set up in the constructor, turn undo-manager notifications into changes of one
 * map, targets_, keyed by helper. A registration raises the helper's count, or lowers it while the
 * manager is undoing. A removal of the helper's actions takes its entry out and plays the count
 * back as ChangeUndone steps. Both paths first check that the sender is this document's manager,
 * then cast the target, so other objects' undo actions leave the map alone.
 */
#include "deckcore/document/KXDocumentUndoWorkaround.h"

#include "deckcore/model/KXRunTimeEditorUndoManager.h"
#include "deckcore/util/undo/KXUndoManager.h"
#include "platform/foundation/NotificationCenter.h"

QUOR_DEFINE_CLASS(KXDocumentUndoWorkaround, "KXDocumentUndoWorkaround")

namespace {

plat::Object* targetOf(const plat::Notification& notification)
{
    const plat::Value& info = notification.userInfo();
    if (!info.isDictionary()) return nullptr;
    const plat::Value* target = info.asDictionary().find(KXUndoManagerTargetForActionKey);
    return target ? target->asObject() : nullptr;
}

} // namespace

KXDocumentUndoWorkaround::KXDocumentUndoWorkaround()
{
    // Heard from any manager and kept to the document's own, whichever it has at the time (the
    // platform's document sets and replaces it).
    auto& center = plat::NotificationCenter::defaultCenter();
    // Held weakly because the center keeps these closures: a strong reference would keep the
    // document alive, and its destructor, which removes the observers, would not run.
    plat::WeakRef<KXDocumentUndoWorkaround> weak(this);
    auto ours = [weak](const plat::Notification& notification) -> plat::Ref<KXDocumentUndoWorkaround> {
        plat::Ref<KXDocumentUndoWorkaround> self = weak.lock();
        if (!self || !self->hasUndoManager()) return {};
        if (notification.object() != self->undoManager()) return {};
        return self;
    };
    center.addObserver(
        &observerKey_,
        [ours](const plat::Notification& notification) {
            if (plat::Ref<KXDocumentUndoWorkaround> self = ours(notification))
                self->undoManagerDidRegisterUndo(targetOf(notification));
        },
        KXUndoManagerDidRegisterUndoActionNotification);
    center.addObserver(
        &observerKey_,
        [ours](const plat::Notification& notification) {
            if (plat::Ref<KXDocumentUndoWorkaround> self = ours(notification))
                self->undoManagerDidRemoveAllActionsForTarget(targetOf(notification));
        },
        KXUndoManagerDidRemoveAllActionsForTargetNotification);
}

KXDocumentUndoWorkaround::~KXDocumentUndoWorkaround()
{
    plat::NotificationCenter::defaultCenter().removeObserver(&observerKey_);
}

size_t KXDocumentUndoWorkaround::targetCount(const plat::Object* target) const
{
    auto found = targets_.find(target);
    return found == targets_.end() ? 0 : found->second.second;
}

void KXDocumentUndoWorkaround::undoManagerDidRegisterUndo(plat::Object* target)
{
    if (!plat::objectCast<KXEditModeUndoHelper>(target)) return;
    // What is registered during an undo is the inverse step, bound for the redo stack, so it
    // lowers the count; a redo registers with isUndoing() false and raises it again. Two
    // placeholders with one undone leave 1.
    if (undoManager()->isUndoing()) {
        auto found = targets_.find(target);
        if (found == targets_.end()) return;
        if (--found->second.second == 0) targets_.erase(found);
        return;
    }
    auto& entry = targets_[target];
    // The key is a bare pointer; this reference keeps the helper alive, so its address cannot pass
    // to another object while it is counted.
    if (!entry.first) entry.first = target;
    ++entry.second;
}

void KXDocumentUndoWorkaround::undoManagerDidRemoveAllActionsForTarget(plat::Object* target)
{
    if (!plat::objectCast<KXEditModeUndoHelper>(target)) return;
    auto found = targets_.find(target);
    if (found == targets_.end()) return;
    // Released after the count is consistent again.
    plat::Ref<plat::Object> kept = std::move(found->second.first);
    const size_t count = found->second.second;
    targets_.erase(found);
    // A count of 3 gives three steps back. The entry is already gone, so a repeated notification
    // for the same target changes nothing.
    for (size_t i = 0; i < count; ++i) updateChangeCount(ChangeUndone);
}
