// The colour fill of cards and objects: a solid colour, a two-colour gradient (axial, radial or
// rectangular) or clear.
//
// Fields and their initial values: clear YES, solid YES, kind 0 (axial), cache enabled YES, no
// cached image, angle 0 (degrees, the axial direction), centre (0.5, 0.5) in units of the
// shape's bounds, no start and no end colour. The solid colour is the start colour; the getters
// answer white for a colour that is not set.
//
// The value is solid exactly when it has no end colour or its end colour equals its start colour:
// setStartColor and setEndColor keep that (setSolid alone sets the flag as told).
//
// Two kinds of setters:
// - plain ones (setClear, setStartColor...): no undo, no notification; those that shape the
//   gradient drop the cached image when caching is on;
// - undoable ones (setQuor...): nothing when the value is unchanged (angle and centre within a
//   relative tolerance of 5e-4, an exact 0 counting as 1); otherwise they name the undo step
//   "Change Filling" (the "UndoManager" strings table), register their inverse through the undo
//   manager's invocation recorder, apply the plain setter and post the change (KXGraphics). The
//   undoable setters are entries of the class's method table under their keyword names, which is
//   how the recorded inverse reaches them.
//
// Stored keys (the colours in the stored colour form of NSColor+EXColorValue.h):
//   file storing, solid:    "isSolid", "startColor-EXMultiRepresentations"
//   file storing, gradient: "isSolid", "kindAsString", "isCacheEnabled", both colours (with the
//                           marker), then "angle", "centerX" (axial) or "centerX", "centerY"
//                           (radial); nothing more for rectangular
//   copying operation:      every key, colours without the marker
// The clear flag is not stored. "kindAsString" loads through the undoable kind setter.
//
// Exchange XML: the element "gradientColor" (see xmlElementRepresentation).
#pragma once

#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"

#include <functional>
#include <optional>

// Gradient kinds.
enum : int32_t {
    KXColorKindAxial = 0,
    KXColorKindRadial = 1,
    KXColorKindRectangular = 2,
};

// What the exchange element needs from the export or import around it: the media of pattern
// colours' textures. Without a function, textures are neither written nor read.
struct KXColorXMLContext {
    // Adds a media item holding the image's PNG data under `name` (type and extension "png") to
    // the export's media and answers the item's UID text; empty when it could not be added.
    std::function<std::string(const plat::Image& image, const std::string& name)> addTextureMedia;
    // The image of the media item whose UID text is `refId`, or null.
    std::function<plat::Ref<plat::Image>(const std::string& refId)> textureImageForRefId;
};

class KXColor : public KXGraphics {
    QUOR_OBJECT(KXColor, KXGraphics)
public:
    KXColor() = default;
    explicit KXColor(plat::Object* owner)
        : KXGraphics(owner)
    {
    }

    // White: what the colour getters answer for a colour that is not set.
    static plat::Ref<plat::Color> defaultColor();

    // MARK: Reading
    bool isQuorClear() const { return isClear_; }
    bool isQuorSolid() const { return isSolid_; }
    bool isQuorGradient() const { return !isSolid_; }
    plat::Ref<plat::Color> quorSolidColor() const { return quorStartColor(); }
    plat::Ref<plat::Color> quorStartColor() const { return startColor_ ? startColor_ : defaultColor(); }
    plat::Ref<plat::Color> quorEndColor() const { return endColor_ ? endColor_ : defaultColor(); }
    int32_t quorKind() const { return kind_; }
    bool isQuorCacheEnabled() const { return isCacheEnabled_; }
    float quorAngle() const { return angle_; }
    float quorCenterX() const { return centerX_; }
    float quorCenterY() const { return centerY_; }
    // The fields as they are (null when not set).
    plat::Color* startColor() const { return startColor_.get(); }
    plat::Color* endColor() const { return endColor_.get(); }
    plat::PlatformImage* cacheImage() const { return cache_.get(); }

    // "Axial", "Radial", "Rectangular"; nothing for any other kind.
    std::optional<std::string> kindAsString() const;
    // Other texts are ignored. Goes through the undoable kind setter.
    void setKindAsString(const std::string& name);

    // MARK: Plain setters
    void setClear(bool flag) { isClear_ = flag; }
    void setSolid(bool flag) { isSolid_ = flag; }
    void setKind(int32_t kind);
    void setAngle(float angle);
    void setCenterXAndY(float x, float y);
    void setStartColor(plat::Ref<plat::Color> color);
    void setEndColor(plat::Ref<plat::Color> color);
    // Nothing on a solid colour.
    void swapGradientColors();
    void setCacheImage(plat::Ref<plat::PlatformImage> image) { cache_ = std::move(image); }
    void discardCache() { cache_ = nullptr; }
    // No undo, no notification; switching caching on drops the cached image.
    void setQuorCacheEnabled(bool flag);

    // MARK: Undoable setters
    void setQuorClear(bool flag);
    // Makes the value solid: the end colour goes, then the start colour is set.
    void setQuorSolidColor(plat::Ref<plat::Color> color);
    void setQuorStartColor(plat::Ref<plat::Color> color);
    void setQuorEndColor(plat::Ref<plat::Color> color);
    void setQuorKind(int32_t kind);
    void setQuorAngle(float angle);
    void setQuorCenterX(float x) { setQuorCenterXAndY(x, centerY_); }
    void setQuorCenterXAndY(float x, float y);
    void quorSwapGradientColors();

    // Whether two float fields count as the same value: |a − b| ≤ 5e-4 · max(|a|, |b|), where a
    // value of exactly 0 counts as 1.
    static bool isFloatUnchanged(float oldValue, float newValue);

    // MARK: Drawing
    // A solid colour fills the rectangle with the start colour, source-over; a gradient is drawn
    // by drawGradientInContext (the clear flag is not consulted).
    void quorDrawInRectOfBounds(
        plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds) override;

    // MARK: Gradient drawing (KXColor+KXGradientDrawing.cpp)
    // Fills `rect`, a part of the shape whose whole extent is `bounds`, with the gradient laid
    // out over the bounds, whatever part is drawn (so partial redraws join up). Values are taken
    // in single precision. Axial and radial gradients are laid out over the bounds grown by one
    // unit on every side:
    // - axial: the axis passes through the centre of the grown bounds at `quorAngle` degrees
    //   and is L = |trunc(h' sin θ)| + |trunc(w' cos θ)| long; the ramp from the start colour
    //   reaches the end colour at the fraction 2 × centre X of the axis and stays there (centre
    //   X 0 is all end colour);
    // - radial: from the start colour at the centre point (centre X, centre Y of the grown
    //   bounds) out to the end colour on the ellipse inscribed in the grown bounds;
    // - rectangular: a pyramid, the start colour at the centre point of the bounds and the end
    //   colour on their whole border, shaded linearly over the four triangles between them.
    // Both ends extend. Nothing is drawn for an empty or non-finite rectangle or bounds, or a
    // non-finite angle or centre; the context's state is left as it was.
    void drawGradientInContext(plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds);
    // The same into the thread's current graphics context (nothing without one).
    void drawGradientInRectOfBounds(const plat::Rect& rect, const plat::Rect& bounds);

    // MARK: Comparison and copying
    size_t hash() const override;
    bool isEqual(const plat::Object* other) const override;
    plat::Ref<plat::Object> copyObject() const override;

    // MARK: Storing
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // The colour keys are left out: stored colours reach setExtraValueForUndefinedKey as stored.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    bool setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key) override;

    // MARK: Exchange XML
    static constexpr const char* xmlElementName() { return "gradientColor"; }
    bool canBeStoredAsXMLElement() const { return true; }
    KXXMLElement xmlElementRepresentationInContext(const KXColorXMLContext* context = nullptr) const;
    void importFromXMLElementRepresentationInContext(
        const KXXMLElement* element, const KXColorXMLContext* context = nullptr);

    std::string description() const override;

private:
    // Registers the inverse call with the undo manager and names the step; nothing without one.
    void registerUndo(const char* selector, std::vector<plat::Value> arguments);
    void gradientChanged();

    bool isClear_ = true;
    bool isSolid_ = true;
    int32_t kind_ = KXColorKindAxial;
    bool isCacheEnabled_ = true;
    plat::Ref<plat::PlatformImage> cache_;
    float angle_ = 0;
    float centerX_ = 0.5f;
    float centerY_ = 0.5f;
    plat::Ref<plat::Color> startColor_;
    plat::Ref<plat::Color> endColor_;
};
