/*
 * Holds a drop shadow's offset, blur radius and colour, applies them to a graphics context, and
 * compares, copies and archives them. The colour may be null, which means no shadow is drawn, and
 * the methods here keep that state distinct from the default colour, black at one third opacity.
 */
#include "platform/graphics/Shadow.h"

#include "platform/foundation/ArchivedClassNames.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/GraphicsContext.h"

namespace plat {

QUOR_DEFINE_CLASS(Shadow, "plat::Shadow", [](Class& c) {
    c.adopt(Coding::protocol());
    setArchivedClassName(c, "NSShadow");
})

Shadow::Shadow()
    : color_(Color::createSRGB(0, 0, 0, 1.0 / 3.0))
{
}

Shadow::Shadow(Size offset, double blurRadius, Ref<Color> color)
    : offset_(offset)
    , blurRadius_(blurRadius)
    , color_(std::move(color))
{
}

// A null colour here means the default one. The constructor stores null as it is, so a shadow
// without colour has to be made through that.
Ref<Shadow> Shadow::create(Size offset, double blurRadius, Ref<Color> color)
{
    return make<Shadow>(offset, blurRadius, color ? std::move(color) : Color::createSRGB(0, 0, 0, 1.0 / 3.0));
}

void Shadow::set(GraphicsContext& context) const
{
    // A shadow without colour turns the context's shadow off.
    context.setShadowWithColor(offset_, blurRadius_, color_.get());
}

bool Shadow::isEqual(const Object* other) const
{
    auto* o = objectCast<Shadow>(other);
    if (!o) return false;
    if (o == this) return true;
    // When either colour is null the references are compared, which matches only if both are null.
    bool colors = color_ && o->color_ ? color_->isEqual(o->color_.get()) : color_ == o->color_;
    return o->offset_ == offset_ && o->blurRadius_ == blurRadius_ && colors;
}

// Leaves the colour out: equal shadows still hash alike, and those differing only in colour
// collide and are told apart by isEqual. The shifts keep a swapped width and height from
// cancelling out.
size_t Shadow::hash() const
{
    return std::hash<double>()(offset_.width) ^ (std::hash<double>()(offset_.height) << 1)
        ^ (std::hash<double>()(blurRadius_) << 2);
}

std::string Shadow::description() const
{
    return "<Shadow offset (" + std::to_string(offset_.width) + ", " + std::to_string(offset_.height) + "), blur "
        + std::to_string(blurRadius_) + (color_ ? ", " + color_->description() : std::string(", no colour")) + ">";
}

// Goes through the constructor, not create(), which would give a colourless shadow the default
// colour. The copy shares the colour object.
Ref<Object> Shadow::copyObject() const { return make<Shadow>(offset_, blurRadius_, color_); }

void Shadow::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeDouble(offset_.width, "NSShadowHoriz");
    coder.encodeDouble(offset_.height, "NSShadowVert");
    coder.encodeDouble(blurRadius_, "NSShadowBlurRadius");
    // A null colour writes no key at all.
    if (color_) coder.encodeObject(color_, "NSShadowColor");
}

bool Shadow::initWithCoder(KeyedUnarchiver& coder)
{
    // Through the setters, so that a subclass keeping values derived from these (the core's
    // angle and distance) sees them.
    setShadowOffset({ coder.decodeDouble("NSShadowHoriz"), coder.decodeDouble("NSShadowVert") });
    setShadowBlurRadius(coder.decodeDouble("NSShadowBlurRadius"));
    setShadowColor(coder.decodeObjectOfClass<Color>("NSShadowColor"));
    return !coder.failed();
}

} // namespace plat
