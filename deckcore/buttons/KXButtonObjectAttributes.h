// The attribute interfaces of the button object and of its two backgrounds. Each attribute
// interface declares its getter(s); changes are announced under it (will-change kind 1,
// did-change kind 2). The groups add the setters; KXButtonObject answers KXButtonObjectAttributes,
// and routes the background groups to its backgrounds whichever style is current
// (KXButtonObjectSystemStyleBackgroundAttributes to the system-style background,
// KXButtonObjectShapeBackgroundAttributes and KXButtonObjectBorderAttributes to the shape-style
// one; an interface both adopt goes to the system-style background).
//
//   KXTitleAttribute <- KButtonObjectTitleColorAttribute, KXButtonObjectTitleStyleAttribute
//   KXVisualAttribute <- the other button attributes
//   KXButtonObjectBackgroundStyleIdentifierAttribute <- KXButtonObjectBackgroundStyleAttribute
//   KXSystemSquareButtonAttributes, KXMutableOpacityAttributes and the attributes above
//       <- KXButtonObjectAttributes
//   KXAttributes, KXButtonObjectBackgroundStyleIdentifierAttribute, KXSizeAttribute
//       <- KXButtonObjectBackgroundAttributes
//   KXButtonObjectBackgroundAttributes, the system background's attributes
//       <- KXButtonObjectSystemStyleBackgroundAttributes
//   KXAttributes, KXBorderAttribute, KXBorderlessAttribute, KXBorderPathAttribute,
//       KXBorderColorAttribute, KXBorderWidthAttribute <- KXButtonObjectBorderAttributes
//   KXButtonObjectBackgroundAttributes, KXButtonObjectBorderAttributes, the shape background's
//       attributes <- KXButtonObjectShapeBackgroundAttributes
//
// Spellings such as KButtonObjectTitleColorAttribute and
// KXButonObjectContentOverlapsBackgroundAtrribute are the interfaces' names as observers and
// stored notification maps use them.
//
// Button types (strings, compared by value) and background styles are below. Getters answer
// defaults unless overridden.
#pragma once

#include "deckcore/buttons/KXSystemButtonAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Value.h"

#include <string>
#include <string_view>

class KXButtonObjectBackground;

// MARK: Button types and background styles

inline constexpr const char* KXRegularSystemButtonType = "KXRegularSystemButtonType";
inline constexpr const char* KXDefaultSystemButtonType = "KXDefaultSystemButtonType";
inline constexpr const char* KXRectangleSystemButtonType = "KXRectangleSystemButtonType";
inline constexpr const char* KXDropShadowRectangleSystemButtonType = "KXDropShadowRectangleSystemButtonType";
inline constexpr const char* KXTexturedBackgroundSystemButtonType = "KXTexturedBackgroundSystemButtonType";
inline constexpr const char* KXInvisibleShapeButtonType = "KXInvisibleShapeButtonType";
inline constexpr const char* KXFreehandAreaShapeButtonType = "KXFreehandAreaShapeButtonType";
inline constexpr const char* KXExpandingAreaShapeButtonType = "KXExpandingAreaShapeButtonType";
inline constexpr const char* KXLassoAreaShapeButtonType = "KXLassoAreaShapeButtonType";
// Older-format faces; the system background's style update turns them into Regular, Default,
// Rectangle and DropShadowRectangle.
inline constexpr const char* KXRoundedOldstyleButtonType = "KXRoundedOldstyleButtonType";
inline constexpr const char* KXRoundedDefaultOldstyleButtonType = "KXRoundedDefaultOldstyleButtonType";
inline constexpr const char* KXRectangleOldstyleButtonType = "KXRectangleOldstyleButtonType";
inline constexpr const char* KXDropShadowRectangleOldstyleButtonType = "KXDropShadowRectangleOldstyleButtonType";

inline constexpr const char* KXButtonObjectSystemBackgroundStyle = "KXButtonObjectSystemBackgroundStyle";
inline constexpr const char* KXButtonObjectShapeBackgroundStyle = "KXButtonObjectShapeBackgroundStyle";

// MARK: Button attributes

// The title's colour (black when never set); part of the title family, so the content cell redraws
// the title on it.
class KButtonObjectTitleColorAttribute : public virtual KXTitleAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Ref<plat::Color> titleColor() { return {}; }
};

// The title's style (the attribute dictionary of the title's one run: font, colour, underline,
// outline, shadow, character spacing); part of the title family.
class KXButtonObjectTitleStyleAttribute : public virtual KXTitleAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Dictionary titleAttributes() { return {}; }
};

// Kept per button type (bit 1 of the type's flag mask), set for all types at once.
class KXButtonObjectTitleVisibilityAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isTitleVisible() { return false; }
    virtual bool isTitleVisibleForButtonType(const std::string&) { return false; }
};

class KXButtonObjectIconAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The square button's image.
    virtual plat::PlatformImage* icon() { return nullptr; }
};

class KXButtonObjectIconVisibilityAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isIconVisible() { return false; }
};

class KXButtonObjectIconPositionAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The square button's image position (0–6).
    virtual int64_t iconPosition() { return 0; }
};

class KXButtonObjectVisualIconPositionAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The image position when icon and title both show, 1 (image only) when only the icon shows,
    // 0 otherwise.
    virtual int64_t visualIconPosition() { return 0; }
};

class KXButonObjectContentOverlapsBackgroundAtrribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Title and icon are placed over the whole button rather than inside the face.
    virtual bool contentOverlapsBackground() { return false; }
};

// Kept per button type (bit 0 of the type's flag mask), set for all types at once.
class KXButtonObjectHighlightAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool hasHighlight() { return false; }
    virtual bool hasHighlightForButtonType(const std::string&) { return false; }
};

class KXButtonObjectBackgroundStyleIdentifierAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // KXButtonObjectSystemBackgroundStyle or KXButtonObjectShapeBackgroundStyle; any other string
    // read from a file is kept (no background); empty for a background of neither style.
    virtual std::string backgroundStyle() { return {}; }
};

class KXButtonObjectBackgroundStyleAttribute : public virtual KXButtonObjectBackgroundStyleIdentifierAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The background of the current style, or null.
    virtual KXButtonObjectBackground* background() { return nullptr; }
};

class KXButtonObjectVisibilityAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Title hidden, icon hidden and the current background not visible.
    virtual bool isButtonInvisible() { return false; }
};

class KXButtonObjectNaturalVisibilityAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The current background is not visible.
    virtual bool isButtonNaturallyInvisible() { return false; }
};

class KXButtonObjectHiddenInEditorAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isHiddenInEditor() { return false; }
};

class KXButtonObjectAttributes : public virtual KXSystemSquareButtonAttributes,
                                 public virtual KButtonObjectTitleColorAttribute,
                                 public virtual KXButtonObjectTitleVisibilityAttribute,
                                 public virtual KXButtonObjectIconAttribute,
                                 public virtual KXButtonObjectIconVisibilityAttribute,
                                 public virtual KXButtonObjectIconPositionAttribute,
                                 public virtual KXButtonObjectVisualIconPositionAttribute,
                                 public virtual KXButonObjectContentOverlapsBackgroundAtrribute,
                                 public virtual KXButtonObjectHighlightAttribute,
                                 public virtual KXButtonObjectBackgroundStyleAttribute,
                                 public virtual KXButtonObjectVisibilityAttribute,
                                 public virtual KXButtonObjectNaturalVisibilityAttribute,
                                 public virtual KXMutableOpacityAttributes,
                                 public virtual KXButtonObjectTitleStyleAttribute,
                                 public virtual KXButtonObjectHiddenInEditorAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Each undoable unless said: nothing for an equal value; the undo name of the strings table
    // "UndoManager"; the inverse; kind 1; stored in the node data; kind 2.
    // "Change Title color".
    virtual void setTitleColor(plat::Color*) { }
    // "Change Title visibility"; announces KXButtonObjectVisibilityAttribute too when the title
    // decides whether the button can be seen.
    virtual void setTitleVisible(bool) { }
    // setImage, setImageFromPath and setImagePosition of the square button.
    virtual void setIcon(plat::PlatformImage*) { }
    virtual void setIconFromPath(const std::string&) { }
    // "Change Icon visibility"; sizes to fit the content when the icon becomes visible.
    virtual void setIconVisible(bool) { }
    virtual void setIconPosition(int64_t) { }
    // "Change Button content overlaping background".
    virtual void setContentOverlapsBackground(bool) { }
    // "Change Button highlight".
    virtual void setHasHighlight(bool) { }
    // setBackgroundStyleNeedsResetRotationAngle with the reset exactly for the shape style.
    virtual void setBackgroundStyle(const std::string&) { }
    // "Change Button background"; with `reset`, the object is then turned to 0° about its centre.
    virtual void setBackgroundStyleNeedsResetRotationAngle(const std::string&, bool) { }
    // No undo.
    virtual void setHiddenInEditor(bool) { }
};

// MARK: Background attributes

class KXButtonObjectSystemButtonTypeAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // KXRegularSystemButtonType when none was set.
    virtual std::string systemButtonType() const { return KXRegularSystemButtonType; }
};

class KXButtonObjectSystemBackgroundColorAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Null by default.
    virtual plat::Color* tintColor() const { return nullptr; }
};

class KXButtonObjectSystemBackgroundIgnoreTintColorAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool ignoreTintColor() const { return false; }
};

// The system-style background as a whole (announced with width and height by its setSize).
class KXButtonObjectSystemBackgroundAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXButtonObjectShapeButtonTypeAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // KXFreehandAreaShapeButtonType when none was set.
    virtual std::string shapeButtonType() const { return KXFreehandAreaShapeButtonType; }
};

class KXButtonObjectShapeAlternativeBorderAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Not stored; no undo.
    virtual bool isAlternativeBorderActive() const { return false; }
};

class KXBorderShowingInPlayerAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Switched for all shape buttons of a card at once by the player's card view; not stored.
    virtual bool showsBorderInPlayer() const { return false; }
};

class KXBorderPathAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The outline in the object's coordinates (a private copy; null without one).
    virtual plat::BezierPath* borderPath() const { return nullptr; }
};

class KXBorderColorAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Black on the first read when never set.
    virtual plat::Color* borderColor() const { return nullptr; }
};

class KXBorderWidthAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The border path's line width; 0 without a path.
    virtual double borderWidth() const { return 0; }
};

class KXButtonObjectBackgroundAttributes : public virtual KXAttributes,
                                           public virtual KXButtonObjectBackgroundStyleIdentifierAttribute,
                                           public virtual KXSizeAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The background's size (zero by default); each style keeps its own.
    virtual plat::Size size() const { return {}; }
    virtual void setSize(plat::Size) { }
    // Whether it draws anything: the system background always, the shape background with a fill.
    virtual bool isVisible() const { return false; }
    // The background's kind (one of the button types): a view of the background's own text or of
    // a constant, valid while the background lives unchanged. Empty for the base.
    virtual std::string_view buttonType() const { return {}; }
};

class KXButtonObjectSystemStyleBackgroundAttributes
    : public virtual KXButtonObjectBackgroundAttributes,
      public virtual KXButtonObjectSystemButtonTypeAttribute,
      public virtual KXButtonObjectSystemBackgroundColorAttribute,
      public virtual KXButtonObjectSystemBackgroundIgnoreTintColorAttribute,
      public virtual KXButtonObjectSystemBackgroundAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable: "Change Button background", "Change background tint color", "Change use of tint
    // color" (announced under their attributes).
    virtual void setSystemButtonType(const std::string&) { }
    virtual void setTintColor(plat::Color*) { }
    virtual void setIgnoreTintColor(bool) { }
    // The negation of ignoreTintColor.
    virtual bool usesTintColor() const { return !ignoreTintColor(); }
    virtual void setUsesTintColor(bool flag) { setIgnoreTintColor(!flag); }
};

class KXButtonObjectBorderAttributes : public virtual KXAttributes,
                                       public virtual KXBorderAttribute,
                                       public virtual KXBorderlessAttribute,
                                       public virtual KXBorderPathAttribute,
                                       public virtual KXBorderColorAttribute,
                                       public virtual KXBorderWidthAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isBorderless() const { return false; }
    // Undoable: "Change background border path" (also announces KXSizeAttribute), "Change
    // background border color", "Change background border width" (always registers), "Change
    // button is borderles".
    virtual void setBorderPath(plat::BezierPath*) { }
    virtual void setBorderColor(plat::Color*) { }
    virtual void setBorderWidth(double) { }
    virtual void setIsBorderless(bool) { }
};

class KXButtonObjectShapeBackgroundAttributes : public virtual KXButtonObjectBackgroundAttributes,
                                                public virtual KXButtonObjectBorderAttributes,
                                                public virtual KXButtonObjectShapeButtonTypeAttribute,
                                                public virtual KXButtonObjectShapeAlternativeBorderAttribute,
                                                public virtual KXBorderShowingInPlayerAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable: "Change Button background" (announces the selection knobs too, and width and
    // height when the old or new kind is the freehand area), "Change button is borderles".
    virtual void setShapeButtonType(const std::string&) { }
    virtual void setShowsBorderInPlayer(bool) { }
    // No undo; any non-zero value counts as on.
    virtual void activateAlternativeBorder(bool) { }
};
