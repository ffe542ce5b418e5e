// The two highlights a system button shows in the player: the pressed look while the mouse or
// an action presses it, and the special-access scanner's highlight on the current button. Both are
// temporary (never stored, never recorded for undo), so the action engine and the player's items
// set them on whatever button answers, without knowing the kind.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Protocol.h"

// The pressed look of a button in the player: a temporary change (kinds 4 and 8 switching on, 16
// and 32 switching off), never recorded for undo.
class KXSystemButtonInteractiveHighlightAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isQuorHighlightedInInteractiveMode() { return false; }
};

// The highlight that the special-access scanner puts on the current button; not stored, no undo.
class KXSystemButtonSpecialAccessHighlightAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isSpecialAccessHighlightActive() { return false; }
};

class KXSystemButtonInteractiveModeAttributes : public virtual KXSystemButtonInteractiveHighlightAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // When it differs: kind 4 (on) or 16 (off) for KXSystemButtonInteractiveHighlightAttribute,
    // the highlight of the live view and every duplicate, then kind 8 or 32. No undo.
    virtual void setQuorHighlightedInInteractiveMode(bool highlighted) = 0;

protected:
    virtual ~KXSystemButtonInteractiveModeAttributes() = default;
};

class KXSystemButtonSpecialAccessHighlightAttributes : public virtual KXSystemButtonSpecialAccessHighlightAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // When it differs: will-change, store (not stored in files), did-change. No undo.
    virtual void setSpecialAccessHighlightActive(bool) { }

protected:
    virtual ~KXSystemButtonSpecialAccessHighlightAttributes() = default;
};
