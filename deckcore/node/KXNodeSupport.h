// What a node tree gets from the document it belongs to: the undo manager, the script
// controller, the card-group controller, a delegate told of child changes, and whether
// attribute notifications are held back (while the document loads).
//
// A node's support is its own when set, else its parent's, so a whole tree inherits the
// document's support from the root. Nodes do not retain their support. Supports are the
// document, the generic support for nodes outside any document, and a few others (the thumbnail
// maker, the play-movie action); a node adopts the interface too, answering for its effective
// support.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <vector>

namespace plat {
class UndoManager;
}
class KXNode;

class KXNodeSupport {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXNodeSupport() = default;

    // Null where there is none: every undoable change then just happens.
    virtual plat::UndoManager* undoManager() = 0;
    virtual plat::Object* scriptController() = 0;
    // Told of child changes when it adopts KXNodeContainerDelegate (the document's main window
    // controller).
    virtual plat::Object* delegate() = 0;
    // The stack's keeper of card groups: adopts KXNodeDataProvider and KXNodeDataOwner.
    virtual plat::Object* cardGroupController() = 0;
    // While true, nodes under this support post no attribute notifications at all.
    virtual bool isAttributesNotificationPostingDisabled() = 0;
};

// The optional calls a node makes on its support's delegate after (or before) changing its
// children. Every operation has an empty default: a delegate implements the ones it cares for.
class KXNodeContainerDelegate {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXNodeContainerDelegate() = default;

    virtual void nodeContainerDidAddChild(KXNode* container, KXNode* child) { }
    virtual void nodeContainerDidChangeOrderForChild(KXNode* container, KXNode* child) { }
    virtual void nodeContainerWillRemoveChildren(KXNode* container, const std::vector<plat::Ref<KXNode>>& children) { }
    virtual void nodeContainerDidRemoveChildren(KXNode* container, const std::vector<plat::Ref<KXNode>>& children) { }
    // Brackets around a series of undoable additions or removals.
    virtual void nodeContainerAddChildrenBeginGrouping(KXNode* container) { }
    virtual void nodeContainerAddChildrenEndGrouping(KXNode* container) { }
    virtual void nodeContainerRemoveChildrenBeginGrouping(KXNode* container) { }
    virtual void nodeContainerRemoveChildrenEndGrouping(KXNode* container) { }
};
