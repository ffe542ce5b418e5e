// The two backgrounds of a button object, one for each background style, kept by its node data
// (KXButtonObjectData) in the dictionary "backgroundStyleToBackroundDictionary" keyed by the style
// identifier. The button's current style picks the one drawn; the other keeps its settings.
//
// - KXButtonObjectBackground: the owner (the node data, not retained) and what both answer.
//   `buttonObject` is the owner's button object; undo manager, document membership and attribute
//   observing are the button object's, and every change of a background is announced as an
//   attribute change of its button (notifyChangeOfAttribute*). A background without an owner or
//   button announces nothing and registers no undo; its values still change.
// - KXButtonObjectSystemBackground: a face kind (Regular by default, the four old-style kinds of
//   imported stacks updated by updateButtonObjectStyle), a tint colour, ignore-tint, and a size.
//   The textured kind asks the custom-button provider (KXCustomButtonsSharedProvider) for the
//   design named by the button's icon media UID.
// - KXButtonObjectShapeBackground: a border path (a private copy; the size comes from its bounds,
//   grown by 0.5 a side for the freehand area), its colour, width (the path's line width) and a
//   borderless switch, a fill (KXGraphics, owned, this background its owner) clipped to the path,
//   a shape kind (Freehand by default), a cached thumbnail of the fill, and two display switches
//   that are not stored (border shown in the player, alternative border).
//
// Setters are undoable through the button's undo manager with names from "UndoManager" (see the
// attribute groups in KXButtonObjectAttributes.h for each). Stored keys, appended per class: the
// system background "ignoreTintColor", "tintColor-EXMultiRepresentations", "systemButtonType",
// "sizeAsString"; the shape background "backgroundGraphics", "borderPath",
// "borderColor-EXMultiRepresentations", "shapeButtonType", "isBorderless". A shape background
// read with "sizeAsString" and no "borderPath" (stacks written before backgrounds kept their
// path) gets a rectangle path at the origin of that size when it is positive and finite, and is
// written back in the new form.
#pragma once

#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/text/KXHeadlineObject.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <functional>
#include <string_view>

class KXButtonObjectData;
class KXNode;
namespace plat {
class UndoManager;
} // namespace plat

class KXButtonObjectBackground : public plat::Object,
                                 public EXKeyValueCoding,
                                 public virtual KXButtonObjectBackgroundAttributes {
    QUOR_OBJECT(KXButtonObjectBackground, plat::Object)
public:
    KXButtonObjectBackground() = default;
    // A background of `owner` (not retained).
    explicit KXButtonObjectBackground(KXButtonObjectData* owner) { setOwner(owner); }

    KXButtonObjectData* owner() const;
    void setOwner(KXButtonObjectData* owner);
    // The owner's button object (buttonObjectForButtonObjectBackground), or null.
    KXNode* buttonObject() const;
    // The button object's, or null.
    virtual plat::UndoManager* buttonUndoManager() const;
    virtual bool isInDocument() const;
    KXAttributeObserving* attributeObservingController() override;
    // Passed on unchanged to the button object (1 will change, 2 did change); nothing without one.
    virtual void notifyChangeOfAttribute(
        uint32_t change, const plat::Protocol& attribute, const plat::Value& userInfo = {});
    virtual void notifyChangeOfAttributeSet(
        uint32_t change, const std::vector<const plat::Protocol*>& attributes, const plat::Value& userInfo = {});

    // Null for the base (a background of neither style).
    std::string backgroundStyle() override { return {}; }
    std::string_view buttonType() const override { return {}; }
    bool isVisible() const override { return false; }
    plat::Size size() const override { return {}; }
    void setSize(plat::Size) override { }
    std::string sizeAsString() const;
    // Through setSize.
    virtual void setSizeAsString(const std::string& text);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override { return {}; }

protected:
    ~KXButtonObjectBackground() override = default;
    // The inverse of a change: registered on the button's undo manager under the name `actionName`
    // of "UndoManager"; nothing without one.
    void registerUndo(const char* actionName, std::function<void()> inverse);

private:
    plat::WeakRef<plat::Object> owner_;
};

class KXButtonObjectSystemBackground : public KXButtonObjectBackground,
                                       public virtual KXButtonObjectSystemStyleBackgroundAttributes {
    QUOR_OBJECT(KXButtonObjectSystemBackground, KXButtonObjectBackground)
public:
    KXButtonObjectSystemBackground() = default;
    explicit KXButtonObjectSystemBackground(KXButtonObjectData* owner)
        : KXButtonObjectBackground(owner)
    {
    }

    std::string backgroundStyle() override { return KXButtonObjectSystemBackgroundStyle; }
    std::string_view buttonType() const override
    {
        if (systemButtonType_.empty()) systemButtonType_ = KXRegularSystemButtonType;
        return systemButtonType_;
    }
    // The stored kind: Regular once read while none is stored (undoable setter: "Change Button
    // background").
    std::string systemButtonType() const override { return std::string(buttonType()); }
    void setSystemButtonType(const std::string& type) override;
    bool ignoreTintColor() const override { return ignoreTintColor_; }
    void setIgnoreTintColor(bool flag) override;
    plat::Color* tintColor() const override { return tintColor_.get(); }
    void setTintColor(plat::Color* color) override;
    plat::Size size() const override { return size_; }
    // "Change Button Background size"; only exactly equal sizes are left alone.
    void setSize(plat::Size size) override;
    bool isVisible() const override { return true; }

    // One of the four old-style kinds.
    virtual bool hasOldstyleButtonType() const;
    // An old-style kind while the button is not in the shape style.
    virtual bool canButtonStyleBeUpdated();
    // The old-style kind replaced by its current counterpart through setSystemButtonType (other
    // kinds are left as they are).
    virtual void updateButtonObjectStyle();

    // The textured kind's design, by the button's icon media UID (KXCustomButtonsSharedProvider):
    // whether the face stretches vertically (true for every other kind), the part image 0–8 (null
    // when the design has none), whether the middle parts tile, and the title's extra width
    // (12 by default).
    virtual bool canResizeVertically();
    virtual plat::PlatformImage* backgroundImagePartForType(int partType);
    virtual bool shouldTileMiddleBackgroundParts();
    virtual double additionalHorizontalTitleSpace();

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const plat::Class* extraClassWithFixedStoringKeys() const override { return &classObject(); }

protected:
    ~KXButtonObjectSystemBackground() override = default;

private:
    plat::Ref<plat::Color> tintColor_;
    mutable std::string systemButtonType_;
    bool ignoreTintColor_ = false;
    plat::Size size_;
};

class KXButtonObjectShapeBackground : public KXButtonObjectBackground,
                                      public virtual KXButtonObjectShapeBackgroundAttributes,
                                      public virtual KXBackgroundAttributesContainer,
                                      public virtual KXGenericSolidColorAttributes,
                                      public virtual KXMutableOutlineAttributes {
    QUOR_OBJECT(KXButtonObjectShapeBackground, KXButtonObjectBackground)
public:
    KXButtonObjectShapeBackground() = default;
    explicit KXButtonObjectShapeBackground(KXButtonObjectData* owner)
        : KXButtonObjectBackground(owner)
    {
    }

    KXAttributeObserving* attributeObservingController() override
    {
        return KXButtonObjectBackground::attributeObservingController();
    }
    std::string backgroundStyle() override { return KXButtonObjectShapeBackgroundStyle; }
    std::string_view buttonType() const override
    {
        if (shapeButtonType_.empty()) shapeButtonType_ = KXFreehandAreaShapeButtonType;
        return shapeButtonType_;
    }
    // The stored kind, Freehand once read while none is stored (undoable: "Change Button
    // background").
    std::string shapeButtonType() const override { return std::string(buttonType()); }
    void setShapeButtonType(const std::string& type) override;

    // MARK: Border
    plat::BezierPath* borderPath() const override { return borderPath_.get(); }
    void setBorderPath(plat::BezierPath* path) override;
    // Black once read while none is stored.
    plat::Color* borderColor() const override;
    void setBorderColor(plat::Color* color) override;
    double borderWidth() const override { return borderPath_ ? borderPath_->lineWidth() : 0; }
    // Always registers its inverse (the width is the path's; nothing is stored without a path).
    void setBorderWidth(double width) override;
    bool isBorderless() const override { return borderless_; }
    void setIsBorderless(bool flag) override;
    bool showsBorderInPlayer() const override { return showsBorderInPlayer_; }
    void setShowsBorderInPlayer(bool flag) override;
    bool isAlternativeBorderActive() const override { return alternativeBorderActive_; }
    void activateAlternativeBorder(bool flag) override;
    // The stored form's setters: no undo, no announcement.
    void setStoredBorderPath(plat::BezierPath* path);
    void setStoredBorderColor(plat::Color* color) { borderColor_ = color; }
    // A stand-in-era size: a rectangle path at the origin of that size when there is no path yet
    // and the size is positive and finite.
    void setSizeAsString(const std::string& text) override;
    // The undoable restoring of a whole path ("Change background size").
    void restoreBorderPath(plat::BezierPath* path);

    // MARK: Outline (the border as an outline: enabled = not borderless)
    bool isQuorOutlineEnabled() override { return !isBorderless(); }
    float quorOutlineWidth() override { return float(borderWidth()); }
    plat::Ref<plat::Color> quorOutlineColor() override { return borderColor(); }
    void setQuorOutlineEnabled(bool flag) override { setIsBorderless(!flag); }
    void setQuorOutlineWidth(float width) override;
    void setQuorOutlineColor(plat::Color* color) override;

    // MARK: Size and visibility
    // Visible with a fill.
    bool isVisible() const override { return backgroundGraphics_ != nullptr; }
    // The border path's bounds (grown by 0.5 a side for the freehand area); zero without extent.
    plat::Size size() const override;
    // Nearly equal sizes (5e-4 relative) are left alone. Scales the border path about the origin
    // ("Change background size"; the inverse restores a copy of the old path, so a size collapsed
    // to zero comes back); nothing on a path without extent; non-finite or negative sizes are
    // refused.
    void setSize(plat::Size size) override;
    plat::Rect backgroundBounds() const override { return { { 0, 0 }, size() }; }

    // MARK: Fill
    KXGraphics* backgroundGraphics() const override { return backgroundGraphics_.get(); }
    void KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics) override;
    void setQuorBackgroundGraphicsCopyObject(KXGraphics* graphics, bool copyObject) override
    {
        setBackgroundGraphicsCopyObject(graphics, copyObject);
    }
    void notifyChangeOfAttributeWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo) override
    {
        if (attribute) notifyChangeOfAttribute(change, *attribute, userInfo);
    }
    plat::UndoManager* undoManager() override { return buttonUndoManager(); }
    // KXGraphicsDelegate: did-change of KXVisualAttribute, then the container's (graphics
    // attribute, thumbnail dropped).
    void quorVisualAttributesChanged(KXGraphics* graphics) override;
    // The fill's colour when it is a solid KXColor; else null.
    plat::Ref<plat::Color> quorSolidColor() override;
    // "Change Fill Color"; a colour fill is installed first when the fill is not one.
    void setQuorSolidColor(plat::Color* color) override;
    void setQuorDroppedSolidColor(plat::Color* color) override;

    // MARK: Thumbnail
    plat::PlatformImage* backgroundThumbnail() const override { return backgroundThumbnail_.get(); }
    void setBackgroundThumbnail(plat::PlatformImage* thumbnail) override { backgroundThumbnail_ = thumbnail; }
    // The fill clipped to the border path, centred and scaled into `size`, cached for that size;
    // a path without extent leaves the thumbnail empty (a cleared image of the size).
    virtual plat::PlatformImage* quorBackgroundThumbnailForSize(plat::Size size);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // The stored keys, and "sizeAsString" of the stand-in era last.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    const plat::Class* extraClassWithFixedStoringKeys() const override { return &classObject(); }

protected:
    ~KXButtonObjectShapeBackground() override = default;

private:
    plat::Ref<KXGraphics> backgroundGraphics_;
    bool borderless_ = false;
    plat::Ref<plat::BezierPath> borderPath_;
    mutable plat::Ref<plat::Color> borderColor_;
    bool showsBorderInPlayer_ = false;
    bool alternativeBorderActive_ = false;
    plat::Ref<plat::PlatformImage> backgroundThumbnail_;
    mutable std::string shapeButtonType_;
};
