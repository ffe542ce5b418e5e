// A gradient travelling as a platform colour (registered as "KXGradientColor"): where a colour
// object is expected (text colours, vector fills, the painting tools' colours), it wraps a
// KXColor and stands, for every colour operation, as that value's start colour (its "embedded"
// colour: the start colour, white without one, with the alpha override applied). The painting
// tools get the real gradient through "BT_coreGraphicsExtendedColor" in the class's method
// table, which Paintkit asks before its own conversion, so Paintkit never names this class.
//
// The wrapped value is shared, not copied: changes to it show in drawing at once. The embedded
// colour is taken when the value is set or the alpha override changes, and kept until then.
//
// Two gradient colours are equal when their wrapped values are; the hash is the value's.
//
// Keyed archives: the wrapped value's stored dictionary under "KXQuorColor", "KXQuorOverridesAlpha"
// (boolean), "KXQuorOverriddenAlpha" (float) and "KXOriginalColorKey" (the colour it was derived
// from). Reading back: no override and alpha 1 when absent; a new value when there is none.
// The sequential archive takes the same four in that order, as one array under "KXQuorValues":
// (dictionary or null, flag as a small integer, alpha as a float, original or null).
//
// Stored property lists ("EXClassName" "KXGradientColor"): "quorKXColor" (the value's own stored
// dictionary), "overridesAlpha", "overriddenAlpha" and "storedOriginalColor". Keys load in any
// order through the plain setters, so the embedded colour ends up the same whatever the order;
// a stored gradient colour without a value gets a new one.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/Coding.h"
#include "platform/graphics/Color.h"

class BTPointer;

class KXGradientColor : public plat::Color, public EXKeyValueCoding {
    QUOR_OBJECT(KXGradientColor, plat::Color)
public:
    KXGradientColor() = default;

    // A new value, not clear, with the two colours set (solid when they are equal or the end
    // colour is null), wrapped.
    static plat::Ref<KXGradientColor> gradientColorWithStartColorEndColor(
        plat::Ref<plat::Color> start, plat::Ref<plat::Color> end);
    static plat::Ref<KXGradientColor> gradientColorWithKXColor(plat::Ref<KXColor> color);
    // The same value as `color`, with the alpha overridden and `color` as the original.
    static plat::Ref<KXGradientColor> colorWithGradientColorOverriddenAlpha(KXGradientColor* color, float alpha);

    KXColor* quorKXColor() const { return color_.get(); }
    // A different value replaces the old one and takes a new embedded colour.
    void setQuorKXColor(plat::Ref<KXColor> color);

    bool overridesAlpha() const { return overridesAlpha_; }
    void setOverridesAlpha(bool flag);
    float overriddenAlpha() const { return overriddenAlpha_; }
    void setOverriddenAlpha(float alpha);
    void setOverridesAlphaWithValueOriginalColor(float alpha, plat::Ref<plat::Color> original);
    plat::Color* storedOriginalColor() const { return storedOriginalColor_.get(); }
    void setStoredOriginalColor(plat::Ref<plat::Color> color) { storedOriginalColor_ = std::move(color); }
    // The stored original, or the receiver itself.
    plat::Color* originalColor() { return storedOriginalColor_ ? storedOriginalColor_.get() : this; }

    // The solid colour the receiver stands as; null without a wrapped value.
    plat::Color* embeddedColor() const { return embeddedColor_.get(); }

    // The same value at alpha 0, derived from the receiver.
    plat::Ref<KXGradientColor> clonedTransparentColor();
    // A new gradient of both colours at `alpha`, with the receiver's kind, angle and centre.
    plat::Ref<plat::Color> copyWithAlpha(double alpha) const override;

    // The wrapped value drawn with `rect` as both rectangle and bounds (a solid value as a
    // gradient from its colour to white), into the current context or the one given.
    void drawSwatchInRect(const plat::Rect& rect);
    void drawSwatchInContext(plat::GraphicsContext& context, const plat::Rect& rect);

    // The extended colour the painting tools fill with, owned by an autoreleased BTPointer: a
    // two-stop gradient over the unit square of the shape painted (axial from the corner behind
    // the direction to the projection of the opposite corner; radial from the centre out to the
    // inscribed circle; rectangular from the centre out to the square), both ends extended, in
    // calibrated RGB. The centre is not used. Without a value, for another kind, or when a
    // colour does not convert, the embedded colour's own extended colour.
    plat::Ref<BTPointer> BT_coreGraphicsExtendedColor() const;

    // For the interface "KXColor" or "KXMutableColor" (that interface or one of the same name)
    // the wrapped value answers; others as for any colour.
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    std::string description() const override;

    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

    // EXKeyValueCoding
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    void extraInit() override;

private:
    // Takes the embedded colour and stands as it.
    void updateEmbeddedColor();
    // The decoded state, applied as the keyed and the sequential forms both read it.
    void takeDecoded(plat::Ref<KXColor> value, bool overrides, float alpha, plat::Ref<plat::Color> original);

    plat::Ref<KXColor> color_;
    plat::Ref<plat::Color> embeddedColor_;
    plat::Ref<plat::Color> storedOriginalColor_;
    bool overridesAlpha_ = false;
    float overriddenAlpha_ = 1;
};
