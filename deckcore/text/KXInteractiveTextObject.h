// What the interaction layer asks of an item that takes text from actions (text views and
// fields): may it be activated first, then the text, a selection, or a save of the edit state.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <string>

class KXInteractiveTextObject {
public:
    QUOR_PROTOCOL_DECL()

    static KXInteractiveTextObject* of(plat::Object* object) { return dynamic_cast<KXInteractiveTextObject*>(object); }

    // True lets the layer activate the item before handing it text, a command or a selection.
    virtual bool canBeActivated() = 0;
    virtual void insertText(const std::string& text) = 0;
    virtual void selectRange(plat::Range range) = 0;
    virtual plat::Range selectedRange() = 0;
    // Closes the edit in progress so that it is one step of its own (before a save).
    virtual void saveEditingState() = 0;

protected:
    virtual ~KXInteractiveTextObject() = default;
};
