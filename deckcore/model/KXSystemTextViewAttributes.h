// What the rest of the system asks of a text-view object (deckcore/text/KXSystemTextView.h): its
// styled text (KXTextAttributes), the settings kept in its node data, its scroll positions and
// selection, its two kinds (text view or rotatable text) and its live text views.
//
// Each setting is also a single attribute, announced will-then-did when it changes, so that
// observers (drawings, inspectors, the player's items) can follow one setting alone. While the
// object is a rotatable text, the text-view settings answer "none" (no border, not selectable,
// editable or scrollable, no scroller, transparent) whatever the node data keeps for the way back.
#pragma once

#include "deckcore/model/KXSystemSharedAttributes.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <cstdint>
#include <string>

namespace plat {
class Color;
class Font;
class View;
} // namespace plat
class KXNonOpaqueTextView;
class KXScrollView;

// MARK: Single attributes (one getter each)

class KXSystemTextViewAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The live text view (the document view of the live scroll view), made when missing.
    virtual KXNonOpaqueTextView* systemTextView() = 0;
    // The placeholder's text view while the object is empty and a placeholder was asked for.
    virtual KXNonOpaqueTextView* placeholderSystemTextView() = 0;
};

class KXSystemTextViewBorderTypeAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 none, 1 line, 2 bezel, 3 groove.
    virtual uint64_t borderType() = 0;
};

class KXSystemTextViewScrollBarControlSizeAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 regular, 1 small, 2 mini.
    virtual uint64_t quorScrollBarControlSize() = 0;
};

class KXSystemTextViewSelectableAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isSelectable() = 0;
};

// KXSystemEditableAttribute and KXSystemTransparencyAttribute are shared with the system controls
// (KXSystemSharedAttributes.h).

class KXSystemTextViewVerticalScrollerVisibilityAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool hasVerticalScroller() = 0;
};

class KXSystemTextViewScrollableAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isScrollable() = 0;
};

class KXSystemTextViewScrollDirectionAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool scrollsHorizontally() = 0;
};

class KXSystemTextViewVerticalScrollPositionAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 shows the top of the text, 1 its bottom.
    virtual double verticalScrollPosition() = 0;
};

// (Spelled so in stored notifications and by observers.)
class KXSystemTextViewHorizontalScrollPostionAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual double horizontalScrollPosition() = 0;
};

class KXSystemTextViewSelectedRangeAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // UTF-16 units.
    virtual plat::Range selectedRange() = 0;
};

class KXSystemTextViewTypeAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The rotatable kind: text without scroller, border, background or editing, which rotates
    // and flips like a picture.
    virtual bool isRotatableText() = 0;
};

class KXSystemTextViewFontAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Ref<plat::Font> font() = 0;
};

// MARK: The attribute group

class KXSystemTextViewAttributes : public virtual KXAttributes,
                                   public virtual KXTextAttributes,
                                   public virtual KXSystemTextViewAttribute,
                                   public virtual KXSystemTextViewBorderTypeAttribute,
                                   public virtual KXSystemTextViewScrollBarControlSizeAttribute,
                                   public virtual KXSystemTextViewSelectableAttribute,
                                   public virtual KXSystemEditableAttribute,
                                   public virtual KXSystemTransparencyAttribute,
                                   public virtual KXSystemTextViewVerticalScrollerVisibilityAttribute,
                                   public virtual KXSystemTextViewScrollableAttribute,
                                   public virtual KXSystemTextViewScrollDirectionAttribute,
                                   public virtual KXSystemTextViewVerticalScrollPositionAttribute,
                                   public virtual KXSystemTextViewHorizontalScrollPostionAttribute,
                                   public virtual KXSystemTextViewSelectedRangeAttribute,
                                   public virtual KXSystemTextViewTypeAttribute,
                                   public virtual KXSystemTextViewFontAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The undoable setters do nothing when given the current value.
    virtual void setBorderType(uint64_t type) = 0;
    virtual void setQuorScrollBarControlSize(uint64_t size) = 0;
    // Selectable alone cannot be set: YES on a view that is not editable leaves both off.
    virtual void setSelectable(bool flag) = 0;
    // Editable views are selectable; both flags are written together.
    virtual void setEditable(bool flag) = 0;
    virtual void setEditableSetByUser(bool flag, bool byUser) = 0;
    // Making transparent puts the colour aside; making opaque brings it back.
    virtual void setTransparent(bool flag) = 0;
    virtual void setHasVerticalScroller(bool flag) = 0;
    virtual void setScrollable(bool flag) = 0;
    virtual void setScrollsHorizontally(bool flag) = 0;
    // Loads the file's text (RTF or plain text); an unreadable file gives an empty text.
    virtual void setQuorTextFilePath(const std::string& path) = 0;
    // Clamped to 0...1; not a number changes nothing.
    virtual void setVerticalScrollPosition(double position) = 0;
    // Not clamped; a value that is not finite changes nothing.
    virtual void setHorizontalScrollPosition(double position) = 0;
    // Clipped to the text.
    virtual void setSelectedRange(plat::Range range) = 0;
    // The bottom of the first `count` line fragments of the text's layout (0 for none).
    virtual double heightOfFirstLineFragments(uint64_t count) = 0;
    // How far the text can be scrolled, in points.
    virtual double totalScrollAmountInPixels() = 0;
    virtual void setRotatableText(bool flag) = 0;
    // `autoresizing` widens the frame by the scroller when switching to a text view with one
    // (and narrows it back).
    virtual void setRotatableTextAutoresizing(bool flag, bool autoresizing) = 0;
    // The font of all of the text.
    virtual void setFont(plat::Font* font) = 0;
};

// What the web export asks besides the base's answers.
class KXSystemTextViewExportAttributes : public virtual QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
    // Whether the export shows the object as a picture (colours CSS cannot give, or a rotated
    // text).
    virtual bool willBeExportedAsImage() = 0;
};
