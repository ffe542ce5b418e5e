// The owner of a graphics value (a card or an object whose fill it is): it lends the value its
// undo manager and hears when the value changes visually.
#pragma once

#include "platform/runtime/Protocol.h"

namespace plat {
class UndoManager;
}
class KXGraphics;

class KXGraphicsDelegate {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXGraphicsDelegate() = default;

    // The value looks different now (sent before KXGraphicsDidChangeNotification is posted).
    virtual void quorVisualAttributesChanged(KXGraphics* graphics) = 0;
    // The undo manager that records the value's changes, or null for none.
    virtual plat::UndoManager* undoManagerForGraphics(KXGraphics* graphics) = 0;
};
