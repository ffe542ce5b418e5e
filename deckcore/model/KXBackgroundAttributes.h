// The background of things that paint a fill the user can change: cards, the stack's desktop
// cover, vector graphics, headlines, the shape background of buttons.
//
//   KXVisualAttribute <- KXBackgroundGraphicsAttribute (backgroundGraphics)
//                     <- KXBackgroundBoundsAttribute (backgroundBounds)
//   KXAttributes <- KXBackgroundAttributes <- KXMutableBackgroundAttributes
//                   (queryBackgroundGraphicsInterface, setBackgroundGraphics)
//
// The graphics are a colour or gradient (KXColor), a picture (KXImage) or the desktop-cover
// picture of the stack (KXDesktopCoverImage). Which kind a caller wants is asked by interface:
// the descriptors below are the graphics interfaces, adopted by the classes of those names.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Geometry.h"

class KXGraphics;

class KXBackgroundGraphicsAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Null while there are none.
    virtual KXGraphics* backgroundGraphics() const = 0;
};

class KXBackgroundBoundsAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The rectangle the graphics fill, in the receiver's own space.
    virtual plat::Rect backgroundBounds() const = 0;
};

class KXBackgroundAttributes : public virtual KXAttributes,
                               public virtual KXBackgroundGraphicsAttribute,
                               public virtual KXBackgroundBoundsAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXMutableBackgroundAttributes : public virtual KXBackgroundAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // The graphics as the kind `graphicsInterface` names; graphics of that kind are made and
    // installed (an undoable change) when the current ones are of another kind. Null for an
    // interface that names no kind of graphics.
    virtual KXGraphics* queryBackgroundGraphicsInterface(const plat::Protocol* graphicsInterface) = 0;
    virtual void setBackgroundGraphics(KXGraphics* graphics) = 0;
};

// The graphics interfaces: "KXColor"; "KXImage", adopted by "KXMutableImage", adopted in turn
// by "KXDesktopCoverImage".
const plat::Protocol& KXColorInterface();
const plat::Protocol& KXImageInterface();
const plat::Protocol& KXMutableImageInterface();
const plat::Protocol& KXDesktopCoverImageInterface();
