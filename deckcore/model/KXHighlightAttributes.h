// The highlight of a picture in the player: whether the picture may be highlighted while it is
// pressed (a stored flag) and whether it is highlighted now.
//
//   KXUndoableAttribute <- KXHighlightSupportAttribute (canBeHighlighted)
//   KXVisualAttribute   <- KXInteractiveHighlightAttribute (isHighlightedInInteractiveMode)
//   KXAttributes        <- KXHighlightAttributes (both, and the setter of the highlight)
//
// The highlight is never stored and never undone. Setting it is announced as a temporary change
// of KXInteractiveHighlightAttribute (will and did change temporarily) and clearing it as the end
// of that change (will and did restore), so the object's ordinary render caches are only put
// aside while the highlight lasts and are valid again when it ends.
#pragma once

#include "deckcore/node/KXAttributes.h"

class KXHighlightSupportAttribute : public virtual KXUndoableAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// A visual attribute, so that the views showing the object (and the card holding it) redraw
// the object when it changes.
class KXInteractiveHighlightAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXHighlightAttributes : public virtual KXAttributes,
                              public virtual KXHighlightSupportAttribute,
                              public virtual KXInteractiveHighlightAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool canBeHighlighted() = 0;
    virtual bool isHighlightedInInteractiveMode() = 0;
    virtual void setHighlightedInInteractiveMode(bool flag) = 0;
};
