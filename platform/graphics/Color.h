// Colours: components in a colour space followed by alpha, or a pattern with its components
// (an uncoloured pattern's base colour and alpha, or a coloured pattern's alpha alone).
// Immutable once made.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Pattern.h"

#include <span>
#include <vector>

namespace plat {

// A colour as drawn: sRGB values and alpha, each 0…1, not premultiplied.
struct RGBA {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

class Color : public Object, public Coding {
    QUOR_OBJECT(Color, Object)
public:
    // `components` holds the space's components and then alpha; null when the count is wrong
    // or the space is a pattern space.
    static Ref<Color> create(Ref<ColorSpace> space, std::span<const double> components);
    static Ref<Color> createSRGB(double red, double green, double blue, double alpha = 1);
    static Ref<Color> createDeviceRGB(double red, double green, double blue, double alpha = 1);
    static Ref<Color> createDeviceGray(double gray, double alpha = 1);
    static Ref<Color> createGenericGray(double gray, double alpha = 1);
    // A pattern colour: the pattern space's base components and alpha for an uncoloured
    // pattern, alpha alone for a coloured one.
    static Ref<Color> createWithPattern(
        Ref<ColorSpace> patternSpace, Ref<Pattern> pattern, std::span<const double> components);
    static Ref<Color> black();
    static Ref<Color> white();
    static Ref<Color> clear();

    // The colour with another alpha. Virtual so that a colour standing for something richer (a
    // gradient) answers a colour of its own kind.
    virtual Ref<Color> copyWithAlpha(double alpha) const;
    // The colour in another space (null for pattern colours or a pattern target).
    Ref<Color> convertedTo(Ref<ColorSpace> space) const;

    ColorSpace* colorSpace() const { return space_.get(); }
    // Components with alpha last.
    std::span<const double> components() const { return components_; }
    size_t numberOfComponents() const { return components_.size(); }
    double alpha() const { return components_.empty() ? 0 : components_.back(); }
    Pattern* pattern() const { return pattern_.get(); }

    // What is drawn: sRGB and alpha (for an uncoloured pattern its base colour; for a coloured
    // one black with the alpha).
    RGBA rgba() const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override;

    // Keyed archive: "NSColorSpace" (1: sRGB) and "NSComponents" (four doubles), or
    // "NSPatternImage" (PNG of one cell) for a pattern colour.
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    Color() = default;

protected:
    // For subclasses that stand for another colour (a gradient standing as its start colour):
    // takes over that colour's space, components and pattern. A subclass that calls it once the
    // colour is shared answers hash and isEqual by rules that do not read these values.
    void takeColorValues(const Color& color);

private:
    Ref<ColorSpace> space_;
    std::vector<double> components_;
    Ref<Pattern> pattern_;
};

} // namespace plat
