/*
 * Gives each attribute interface declared in the header its runtime protocol definition: a name
 * string and the protocols it directly extends. Most entries are single attributes hanging
 * directly under KXVisualAttribute, or under KXTitleAttribute for the title's colour and style.
 * The group entries then gather those attributes, so one group protocol leads to all the
 * attributes it lists by following parents. KXButtonObjectAttributes does this for the button
 * itself, while the system-style and shape groups both build on
 * KXButtonObjectBackgroundAttributes. No getter or setter behaviour lives here; the default bodies
 * are inline in the header.
 */
#include "deckcore/buttons/KXButtonObjectAttributes.h"

// The arguments are the C++ class, its protocol name, then the address of each direct parent's
// protocol. The parent list repeats the class's virtual bases from the header, in the same order,
// so a base added or removed there needs the same change here, or the runtime hierarchy and the
// C++ one disagree. Only direct parents are listed: KXButtonObjectAttributes names
// KXButtonObjectBackgroundStyleAttribute, which leads to
// KXButtonObjectBackgroundStyleIdentifierAttribute and from there to KXVisualAttribute. Each name
// string matches its class name letter for letter, odd spellings included, so renaming a class
// must not silently alter the string.
QUOR_DEFINE_PROTOCOL(
    KButtonObjectTitleColorAttribute, "KButtonObjectTitleColorAttribute", &KXTitleAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonObjectTitleStyleAttribute, "KXButtonObjectTitleStyleAttribute", &KXTitleAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonObjectTitleVisibilityAttribute, "KXButtonObjectTitleVisibilityAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectIconAttribute, "KXButtonObjectIconAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonObjectIconVisibilityAttribute, "KXButtonObjectIconVisibilityAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonObjectIconPositionAttribute, "KXButtonObjectIconPositionAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectVisualIconPositionAttribute, "KXButtonObjectVisualIconPositionAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButonObjectContentOverlapsBackgroundAtrribute, "KXButonObjectContentOverlapsBackgroundAtrribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonObjectHighlightAttribute, "KXButtonObjectHighlightAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectBackgroundStyleIdentifierAttribute,
    "KXButtonObjectBackgroundStyleIdentifierAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectBackgroundStyleAttribute, "KXButtonObjectBackgroundStyleAttribute",
    &KXButtonObjectBackgroundStyleIdentifierAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonObjectVisibilityAttribute, "KXButtonObjectVisibilityAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectNaturalVisibilityAttribute, "KXButtonObjectNaturalVisibilityAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonObjectHiddenInEditorAttribute, "KXButtonObjectHiddenInEditorAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectAttributes, "KXButtonObjectAttributes", &KXSystemSquareButtonAttributes::protocol(),
    &KButtonObjectTitleColorAttribute::protocol(), &KXButtonObjectTitleVisibilityAttribute::protocol(),
    &KXButtonObjectIconAttribute::protocol(), &KXButtonObjectIconVisibilityAttribute::protocol(),
    &KXButtonObjectIconPositionAttribute::protocol(), &KXButtonObjectVisualIconPositionAttribute::protocol(),
    &KXButonObjectContentOverlapsBackgroundAtrribute::protocol(), &KXButtonObjectHighlightAttribute::protocol(),
    &KXButtonObjectBackgroundStyleAttribute::protocol(), &KXButtonObjectVisibilityAttribute::protocol(),
    &KXButtonObjectNaturalVisibilityAttribute::protocol(), &KXMutableOpacityAttributes::protocol(),
    &KXButtonObjectTitleStyleAttribute::protocol(), &KXButtonObjectHiddenInEditorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonObjectSystemButtonTypeAttribute, "KXButtonObjectSystemButtonTypeAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectSystemBackgroundColorAttribute, "KXButtonObjectSystemBackgroundColorAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectSystemBackgroundIgnoreTintColorAttribute,
    "KXButtonObjectSystemBackgroundIgnoreTintColorAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonObjectSystemBackgroundAttribute, "KXButtonObjectSystemBackgroundAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXButtonObjectShapeButtonTypeAttribute, "KXButtonObjectShapeButtonTypeAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectShapeAlternativeBorderAttribute, "KXButtonObjectShapeAlternativeBorderAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXBorderShowingInPlayerAttribute, "KXBorderShowingInPlayerAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBorderPathAttribute, "KXBorderPathAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBorderColorAttribute, "KXBorderColorAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBorderWidthAttribute, "KXBorderWidthAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectBackgroundAttributes, "KXButtonObjectBackgroundAttributes",
    &KXAttributes::protocol(), &KXButtonObjectBackgroundStyleIdentifierAttribute::protocol(),
    &KXSizeAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectSystemStyleBackgroundAttributes, "KXButtonObjectSystemStyleBackgroundAttributes",
    &KXButtonObjectBackgroundAttributes::protocol(), &KXButtonObjectSystemButtonTypeAttribute::protocol(),
    &KXButtonObjectSystemBackgroundColorAttribute::protocol(),
    &KXButtonObjectSystemBackgroundIgnoreTintColorAttribute::protocol(),
    &KXButtonObjectSystemBackgroundAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectBorderAttributes, "KXButtonObjectBorderAttributes", &KXAttributes::protocol(),
    &KXBorderAttribute::protocol(), &KXBorderlessAttribute::protocol(), &KXBorderPathAttribute::protocol(),
    &KXBorderColorAttribute::protocol(), &KXBorderWidthAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXButtonObjectShapeBackgroundAttributes, "KXButtonObjectShapeBackgroundAttributes",
    &KXButtonObjectBackgroundAttributes::protocol(), &KXButtonObjectBorderAttributes::protocol(),
    &KXButtonObjectShapeButtonTypeAttribute::protocol(), &KXButtonObjectShapeAlternativeBorderAttribute::protocol(),
    &KXBorderShowingInPlayerAttribute::protocol())
