// Folding actions into one another when flattening merges several objects into one image object
// (KXCard): the image object takes one action of each kind, and the others of that kind are
// folded into it by the kind's own merge, which rewrites the names of the replaced objects to the
// image object. The play-sound, play-movie and show/hide actions have classes of their own; the
// library kinds that merge (KXActionPlaceholders.h) get theirs from KXSetActionMerge.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <string>
#include <vector>

// What every mergeable kind answers: folding `other` (of the same kind) into the receiver.
// `replaced` is null where the kind's merge takes no replaced UIDs; `imageObject` null where it
// takes no image object.
class KXMergeableAction {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXMergeableAction() = default;
    virtual void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
        const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority, KXUID* imageObject)
        = 0;
};

// The merge of one kind of placeholder, over the stored values of both actions: `receiver` is
// the image object's action, `other` an action of the same kind from another replaced object.
using KXActionMerge = void (*)(KXAction* receiver, KXAction* other, const std::vector<std::string>* replaced,
    const std::vector<std::string>& byPriority, KXUID* imageObject);

// Installs the merge of the placeholder class `cls` (its own class only, not its subclasses);
// null removes it. Meant for load time, by the code that defines the merge.
void KXSetActionMerge(const plat::Class& cls, KXActionMerge merge);
KXActionMerge KXActionMergeForClass(const plat::Class& cls);

// Runs the installed merge of the receiver's class; without one the receiver stays as it is and
// a line says what was not folded in.
void KXMergeActionUsingInstalledMerge(KXAction* receiver, KXAction* other, const std::vector<std::string>* replaced,
    const std::vector<std::string>& byPriority, KXUID* imageObject);
