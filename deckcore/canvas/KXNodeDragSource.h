// What a view that shows a card offers to drag card objects out of it: the player's card view
// drags the objects onto the drag pasteboard as copies (outside the application only), and
// interactive items ask their rendering view for it when the Option key is held at a press.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <vector>

namespace plat {
class Event;
}
class KXNode;

class KXNodeDragSource {
public:
    QUOR_PROTOCOL_DECL()

    static KXNodeDragSource* of(plat::Object* object) { return dynamic_cast<KXNodeDragSource*>(object); }

    // Starts a drag of `nodes` for the mouse-down `event`; whether a drag began (none when the
    // button goes up first).
    virtual bool startDragWithNodesEvent(const std::vector<plat::Ref<KXNode>>& nodes, plat::Event* event) = 0;

protected:
    virtual ~KXNodeDragSource() = default;
};
