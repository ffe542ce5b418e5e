// A colour as scripts see it: r, g and b from 0 to 255 and opacity from 0 to 100, as floats
// (not rounded, not clamped).
#pragma once

#include "deckcore/scripting/KXScriptPrimitive.h"

class KXScriptColor : public KXScriptPrimitive {
    QUOR_OBJECT(KXScriptColor, KXScriptPrimitive)
public:
    static plat::Ref<KXScriptColor> make(float r, float g, float b, float opacity);

    // ("r", "g", "b"); opacity is optional and not among them.
    static const plat::Array& colorComponentsNames();
    // A colour object, or an object with numbers under r, g and b.
    static bool isValidColorObject(const plat::Value& object);
    // The colour in the calibrated (generic) RGB space; null when it has no such form (a
    // pattern).
    static plat::Ref<plat::Color> normalizeColorSpace(const plat::Color* color);
    // The colour's calibrated components times 255, alpha times 100; all 0 for a colour
    // without an RGB form.
    static plat::Ref<KXScriptColor> scriptColorWithColor(const plat::Color* color);
    // Scales the script's components to 0…1 in place: r, g, b divided by 255, alpha (when
    // given) by 100.
    static void normalizeColor(float* red, float* green, float* blue, float* alpha);
    // See KXScriptPrimitive::colorWithScriptObject. Without an opacity the old colour's alpha
    // applies, and without an old colour the answer is transparent (opacity 0).
    static plat::Ref<plat::Color> colorWithScriptObject(const plat::Value& object, const plat::Color* oldColor);
    // At least three arguments, each of the first three a number.
    static bool canBuildColorFromArguments(const plat::Array& arguments);
    static plat::Ref<plat::Color> colorWithScriptArgs(const plat::Array& arguments);

    void getRGB(float* red, float* green, float* blue) const;
    float opacity() const { return opacity_; }
    // "{r: %i, g: %i, b: %i}", each component cut toward zero.
    std::string objectIdentifierString() const;

    std::vector<std::pair<std::string, float>> scriptFields() const override;
    std::string description() const override { return objectIdentifierString(); }

protected:
    KXScriptColor() = default;

private:
    float r_ = 0, g_ = 0, b_ = 0, opacity_ = 0;
};
