// The attribute interfaces of the system controls (push and square buttons, group box, image well,
// text field) and of the button object that stands on them: titles, fonts, control size, the
// button flags, images, the text field's and the box's attributes. Each attribute interface
// declares its getter; groups (adopting KXAttributes) add the setters. Changes are announced
// under the attribute interface (will-change kind 1, did-change kind 2; the interactive highlight
// with the temporary kinds 4/8 and 16/32), so render layers and links observe them by interface.
//
//   KXVisualAttribute <- KXTitleAttribute <- KXTitleStringAttribute, KXTitleFontAttribute
//   KXVisualAttribute <- KXTitleRectAttribute, the KXSystem*Attribute flags and numbers
//   KXAttributes, KXTitleStringAttribute, KXTitleFontAttribute, KXTitleRectAttribute
//       <- KXTitleAttributes <- KXTitleMutableAttributes
//   KXTitleMutableAttributes, KXSystemObjectTitleAvailabilityAttribute,
//       KXSystemObjectTitleAlignmentAttribute <- KXSystemObjectTitleAttributes
//   KXTitleAttributes, KXSystemBoxTitleVisibilityAttribute <- KXSystemBoxTitleAttributes
//       <- KXSystemBoxTitleMutableAttributes <- KXSystemBoxAttributes
//   KXImageMutableAttributes, KXMediaAttribute and the image-well attributes
//       <- KXSystemImageViewAttributes
//
// The button groups (KXSystemButtonAttributes and its push- and square-button refinements) are in
// KXSystemButtonAttributes.h; the text field's group (KXSystemTextFieldAttributes) in
// deckcore/text/KXSystemTextField.h, which adopts the text-field attributes declared here.
//
// Values: control sizes 0 regular, 1 small, 2 mini; image positions 0 no image, 1 image only,
// 2 left, 3 right, 4 below, 5 above, 6 overlapping; border types 0 none, 1 line, 2 bezel,
// 3 groove; text alignments 0 left, 1 right, 2 centre, 3 justified, 4 natural. Values out of range
// are kept as stored and read back unchanged. Every getter answers a default (empty string, null,
// zero, false) unless an implementation overrides it: an object without a live view answers so.
#pragma once

#include "deckcore/model/KXEditableImageAttributes.h"
#include "deckcore/model/KXGenericFontAttributes.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/model/KXSystemSharedAttributes.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXMediaUIDAttribute.h"
#include "platform/foundation/Error.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Geometry.h"
#include "platform/text/Font.h"

#include <string>

class KXNewMedia;
class KXUID;

// MARK: Titles

// The family of everything that changes how a title is drawn: its string, font, colour and style.
// The button's content cell observes this family for its title.
class KXTitleAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXTitleStringAttribute : public virtual KXTitleAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // One line; empty when there is none.
    virtual std::string title() { return {}; }
};

class KXTitleFontAttribute : public virtual KXTitleAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Null when the object has no view to read it from.
    virtual plat::Ref<plat::Font> titleFont() { return {}; }
};

class KXTitleRectAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Where the title is drawn in the object's untransformed bounds (origin at the bounds'
    // origin); the zero rectangle without geometry.
    virtual plat::Rect untransformedTitleRect() { return {}; }
};

class KXTitleAttributes : public virtual KXAttributes,
                          public virtual KXTitleStringAttribute,
                          public virtual KXTitleFontAttribute,
                          public virtual KXTitleRectAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXTitleMutableAttributes : public virtual KXTitleAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable ("Change Title"); a button keeps the text up to its first line break. Nothing for
    // an equal title.
    virtual void setTitle(const std::string&) { }
    // Undoable ("Title Font"); nothing for an equal font.
    virtual void setTitleFont(plat::Font*) { }
};

class KXSystemObjectTitleAvailabilityAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Whether the object shows a title at all (a square button with the image only does not).
    virtual bool hasQuorTitle() { return false; }
};

class KXSystemObjectTitleAlignmentAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 left, 1 right, 2 centred (buttons), as text alignments number them.
    virtual int64_t quorTitleAlignment() { return 0; }
};

class KXSystemObjectTitleAttributes : public virtual KXTitleMutableAttributes,
                                      public virtual KXSystemObjectTitleAvailabilityAttribute,
                                      public virtual KXSystemObjectTitleAlignmentAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Resizes the object horizontally to its title (about its centre); a box does nothing.
    virtual void quorAutoSizeToFitTitle() { }
};

// MARK: Control flags and numbers

class KXSystemControlSizeAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 regular, 1 small, 2 mini.
    virtual int64_t controlSize() { return 0; }
};

class KXSystemButtonBorderAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isBordered() { return false; }
};

class KXSystemButtonContinuousAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isContinuous() { return false; }
};

class KXSystemEnabledAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isEnabled() { return false; }
};

// MARK: Square button images

class KXSystemSquareButtonImageAttribute : public virtual KXVisualAttribute,
                                           public virtual KXImageAttribute,
                                           public virtual KXMediaUIDAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The icon media's picture, or null.
    virtual plat::PlatformImage* image() { return nullptr; }
    // The icon media's UID (kept in the node data), or null.
    KXUID* mediaUID() override { return nullptr; }
};

// Where the icon is drawn; announced with the title and its font while the button has a title.
class KXSystemSquareButtonImageRectAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXVisualSystemSquareButtonAlternateImageAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The alternate icon, shown while the button is pressed: its media and that media's picture.
    virtual KXNewMedia* alternateMedia() { return nullptr; }
    virtual plat::PlatformImage* alternateImage() { return nullptr; }
};

class KXSystemSquareButtonImagePositionAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0–6 (see the header comment).
    virtual int64_t imagePosition() { return 0; }
};

// MARK: Media

// Objects that show one media item: `setMedia` replaces it (undoable where the kind says so).
class KXMediaAttributes : public virtual KXAttributes, public virtual KXMediaAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual KXNewMedia* media() { return nullptr; }
    virtual void setMedia(KXNewMedia*) { }
    // `setMedia`; never fills `error` and answers true.
    virtual bool setMediaError(KXNewMedia* media, plat::Error*)
    {
        setMedia(media);
        return true;
    }
};

class KXImageMutableAttributes : public virtual KXAttributes, public virtual KXImageAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Shows `image` as new media made from it (null: no media).
    virtual void setImage(plat::PlatformImage*) { }
};

// MARK: Text field

class KXSystemTextFieldPlaceholderAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Shown while the string value is empty.
    virtual std::string quorPlaceholderString() { return {}; }
};

// The placeholder as far as it shows: announced in place of KXSystemTextFieldPlaceholderAttribute
// while the field is empty.
class KXSystemTextFieldVisualPlaceholderAttribute : public virtual KXSystemTextFieldPlaceholderAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXSystemTextFieldBorderTypeAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 none, 1 line, 2 bezel, 3 groove; others kept (the border table reads them as unknown).
    virtual int64_t quorBorderType() { return 0; }
};

class KXSystemTextFieldBezelStyleAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 square, 1 rounded.
    virtual int64_t quorTextFieldBezelStyle() { return 0; }
};

class KXSystemTextFieldAlignmentAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual int64_t quorTextAlignment() { return 0; }
};

class KXSystemTextFieldSelectableAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isSelectable() { return false; }
};

class KXSystemTextFieldBorderedAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isQuorBordered() { return false; }
};

class KXSystemTextFieldBezeledAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isQuorBezeled() { return false; }
};

// MARK: Group box

class KXSystemBoxBorderTypeAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 none, 1 line, 2 bezel, 3 groove.
    virtual int64_t quorBorderType() { return 0; }
};

class KXSystemBoxTitleVisibilityAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The box view's answer: false for a line border.
    virtual bool canToggleTitleVisibility() { return false; }
    // Whether the title position is not 0.
    virtual bool isQuorTitleVisible() { return false; }
};

class KXSystemBoxTitleAttributes : public virtual KXTitleAttributes,
                                   public virtual KXSystemBoxTitleVisibilityAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXSystemBoxTitleMutableAttributes : public virtual KXSystemBoxTitleAttributes,
                                          public virtual KXTitleMutableAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable ("Change Title Visibility"): title position 2 when shown, 0 when hidden.
    virtual void setQuorTitleVisible(bool) { }
};

class KXSystemBoxAttributes : public virtual KXSystemBoxTitleMutableAttributes,
                              public virtual KXSystemBoxBorderTypeAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable ("Change Border Type").
    virtual void setQuorBorderType(int64_t) { }
};

// MARK: Image well

class KXSystemImageViewAlignmentAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 centre, 1 top, 2 top left, 3 top right, 4 left, 5 bottom, 6 bottom left, 7 bottom right,
    // 8 right.
    virtual int64_t quorImageAlignment() { return 0; }
};

class KXSystemImageViewFrameStyleAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 none, 1 photo, 2 grey bezel, 3 groove, 4 button.
    virtual int64_t quorImageFrameStyle() { return 0; }
};

class KXSystemImageViewScalingAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0 scale down proportionally, 1 scale to fit, 2 none, 3 scale up or down proportionally.
    virtual int64_t quorImageScaling() { return 0; }
};

class KXSystemImageViewAttributes : public virtual KXImageMutableAttributes,
                                    public virtual KXMediaAttribute,
                                    public virtual KXSystemImageViewAlignmentAttribute,
                                    public virtual KXSystemImageViewFrameStyleAttribute,
                                    public virtual KXSystemImageViewScalingAttribute,
                                    public virtual KXSystemEditableAttribute,
                                    public virtual KXSystemEnabledAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Shows the picture of the file at `path` as new media.
    virtual void setImageWithPath(const std::string&) { }
    // Each undoable in the common form ("Change Image Alignment", "Image Frame Style", "Image
    // Scaling", "Change Editabling" for both flags).
    virtual void setQuorImageAlignment(int64_t) { }
    virtual void setQuorImageFrameStyle(int64_t) { }
    virtual void setQuorImageScaling(int64_t) { }
    virtual void setEditable(bool) { }
    virtual void setEnabled(bool) { }
};
