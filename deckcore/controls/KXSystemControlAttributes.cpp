/*
 * Gives the attribute interfaces for titles, buttons, text fields, the group box and the image
 * well their runtime protocols, each with a name and the list of protocols it extends. There is no
 * control logic here, since the getters and setters have inline defaults in the header. Single
 * attributes are declared as small protocols and then combined into groups, so that a class can
 * adopt KXSystemBoxAttributes, for example, and take in the title, title visibility and border
 * type together. The parent lists repeat the C++ base lists of the header by hand, so a base added
 * or removed there has to be changed here too.
 */
#include "deckcore/controls/KXSystemControlAttributes.h"

// Parents defined in this list stand before the protocols that extend them, and each quoted name
// repeats its class name. KXTitleRectAttribute extends KXVisualAttribute directly, so the title's
// rectangle lies outside the KXTitleAttribute family that holds the string and the font.
// KXSystemBoxTitleMutableAttributes reaches KXTitleAttributes by two paths, through
// KXSystemBoxTitleAttributes and through KXTitleMutableAttributes; virtual inheritance in the
// header keeps that a single base. KXSystemTextFieldVisualPlaceholderAttribute extends the plain
// placeholder attribute, so whatever provides it also provides quorPlaceholderString.
QUOR_DEFINE_PROTOCOL(KXTitleAttribute, "KXTitleAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTitleStringAttribute, "KXTitleStringAttribute", &KXTitleAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTitleFontAttribute, "KXTitleFontAttribute", &KXTitleAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTitleRectAttribute, "KXTitleRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTitleAttributes, "KXTitleAttributes", &KXAttributes::protocol(),
    &KXTitleStringAttribute::protocol(), &KXTitleFontAttribute::protocol(), &KXTitleRectAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTitleMutableAttributes, "KXTitleMutableAttributes", &KXTitleAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemObjectTitleAvailabilityAttribute, "KXSystemObjectTitleAvailabilityAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemObjectTitleAlignmentAttribute, "KXSystemObjectTitleAlignmentAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemObjectTitleAttributes, "KXSystemObjectTitleAttributes",
    &KXTitleMutableAttributes::protocol(), &KXSystemObjectTitleAvailabilityAttribute::protocol(),
    &KXSystemObjectTitleAlignmentAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemControlSizeAttribute, "KXSystemControlSizeAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemButtonBorderAttribute, "KXSystemButtonBorderAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemButtonContinuousAttribute, "KXSystemButtonContinuousAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemEnabledAttribute, "KXSystemEnabledAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemSquareButtonImageAttribute, "KXSystemSquareButtonImageAttribute",
    &KXVisualAttribute::protocol(), &KXImageAttribute::protocol(), &KXMediaUIDAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemSquareButtonImageRectAttribute, "KXSystemSquareButtonImageRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVisualSystemSquareButtonAlternateImageAttribute,
    "KXVisualSystemSquareButtonAlternateImageAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemSquareButtonImagePositionAttribute, "KXSystemSquareButtonImagePositionAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMediaAttributes, "KXMediaAttributes", &KXAttributes::protocol(), &KXMediaAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXImageMutableAttributes, "KXImageMutableAttributes", &KXAttributes::protocol(), &KXImageAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextFieldPlaceholderAttribute, "KXSystemTextFieldPlaceholderAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTextFieldVisualPlaceholderAttribute, "KXSystemTextFieldVisualPlaceholderAttribute",
    &KXSystemTextFieldPlaceholderAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextFieldBorderTypeAttribute, "KXSystemTextFieldBorderTypeAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextFieldBezelStyleAttribute, "KXSystemTextFieldBezelStyleAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextFieldAlignmentAttribute, "KXSystemTextFieldAlignmentAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextFieldSelectableAttribute, "KXSystemTextFieldSelectableAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextFieldBorderedAttribute, "KXSystemTextFieldBorderedAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextFieldBezeledAttribute, "KXSystemTextFieldBezeledAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemBoxBorderTypeAttribute, "KXSystemBoxBorderTypeAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemBoxTitleVisibilityAttribute, "KXSystemBoxTitleVisibilityAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemBoxTitleAttributes, "KXSystemBoxTitleAttributes", &KXTitleAttributes::protocol(),
    &KXSystemBoxTitleVisibilityAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemBoxTitleMutableAttributes, "KXSystemBoxTitleMutableAttributes",
    &KXSystemBoxTitleAttributes::protocol(), &KXTitleMutableAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemBoxAttributes, "KXSystemBoxAttributes", &KXSystemBoxTitleMutableAttributes::protocol(),
    &KXSystemBoxBorderTypeAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemImageViewAlignmentAttribute, "KXSystemImageViewAlignmentAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemImageViewFrameStyleAttribute, "KXSystemImageViewFrameStyleAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemImageViewScalingAttribute, "KXSystemImageViewScalingAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemImageViewAttributes, "KXSystemImageViewAttributes", &KXImageMutableAttributes::protocol(),
    &KXMediaAttribute::protocol(), &KXSystemImageViewAlignmentAttribute::protocol(),
    &KXSystemImageViewFrameStyleAttribute::protocol(), &KXSystemImageViewScalingAttribute::protocol(),
    &KXSystemEditableAttribute::protocol(), &KXSystemEnabledAttribute::protocol())
