// Stand-ins for the effects subsystem, as far as the picture layers use it, under the names that
// subsystem will give them.
//
// KXReplaceColorsEffect replaces one colour of an input picture by another: the picture drawn
// into a bitmap, pixels within the tolerance of the source colour made the target colour. The
// stand-in knows the clear target only (which removes the colour) and ignores alpha as the
// picture layer asks; "ExchangeColors" is kept but not applied.
//
// KXCelMovieObjectAttributes marks cel movie objects, whose frames the picture layer draws.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"

#include <string>

class KXReplaceColorsEffect : public plat::Object {
    QUOR_OBJECT(KXReplaceColorsEffect, plat::Object)
public:
    // "ReplaceColors".
    static plat::Ref<KXReplaceColorsEffect> create(const std::string& name);

    const std::string& name() const { return name_; }
    void setTargetColor(plat::Color* color) { target_ = color; }
    void setSourceColor(plat::Color* color) { source_ = color; }
    void setInputImage(plat::PlatformImage* image) { input_ = image; }
    // Held between 0 and 1 (NaN as 0).
    void setTolerance(double tolerance);
    double tolerance() const { return tolerance_; }
    // "ExchangeColors" and "IgnoreAlpha" (booleans); other keys are ignored.
    void setValueForKey(bool value, const std::string& key);
    // The input with the source colour removed; null without an input picture or one that cannot
    // be drawn into a bitmap (empty, too large).
    plat::Ref<plat::Image> outputCGImage() const;

    KXReplaceColorsEffect() = default;

protected:
    ~KXReplaceColorsEffect() override = default;

private:
    std::string name_;
    plat::Ref<plat::Color> target_, source_;
    plat::Ref<plat::PlatformImage> input_;
    double tolerance_ = 0;
    bool exchangeColors_ = false, ignoreAlpha_ = false;
};

class KXCelMovieObjectAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
};
