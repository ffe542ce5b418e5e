// The live duplicates of a system object's view: the player embeds a duplicate of the object's
// platform view (or tracks the mouse on one) while the object keeps every duplicate in step with
// its own view.
#pragma once

#include "deckcore/node/KXAttribute.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

class KXSystemViewDuplicatingInterface : public virtual QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
    // A new live duplicate of the object's view (null when none can be made), kept in step with
    // the live view until it is handed back. The view manager keeps it; a caller that keeps it
    // longer retains it.
    virtual plat::Ref<plat::Object> addDuplicateQuorSystemView() = 0;
    // The duplicate no longer receives changes. Nothing for a view that is not a duplicate.
    virtual void removeDuplicateQuorSystemView(plat::Object* duplicate) = 0;

protected:
    virtual ~KXSystemViewDuplicatingInterface() = default;
};
