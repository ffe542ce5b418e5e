#include "platform/graphics/Shadow.h"

#include "platform/graphics/GraphicsContext.h"

namespace plat {

QUOR_DEFINE_CLASS(Shadow, "plat::Shadow", [](Class& c) { c.adopt(Coding::protocol()); })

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

Ref<Shadow> Shadow::create(Size offset, double blurRadius, Ref<Color> color)
{
    return make<Shadow>(offset, blurRadius, color ? std::move(color) : Color::createSRGB(0, 0, 0, 1.0 / 3.0));
}

void Shadow::set(GraphicsContext&) const { }

bool Shadow::isEqual(const Object* other) const
{
    auto* o = objectCast<Shadow>(other);
    if (!o) return false;
    if (o == this) return true;
    bool colors = color_ && o->color_ ? color_->isEqual(o->color_.get()) : color_ == o->color_;
    return o->offset_ == offset_ && o->blurRadius_ == blurRadius_ && colors;
}

size_t Shadow::hash() const { return std::hash<double>()(offset_.width) ^ std::hash<double>()(blurRadius_); }

std::string Shadow::description() const { return "<Shadow>"; }

Ref<Object> Shadow::copyObject() const { return make<Shadow>(offset_, blurRadius_, color_); }

void Shadow::encodeWithCoder(KeyedArchiver&) const { }

bool Shadow::initWithCoder(KeyedUnarchiver&) { return false; }

} // namespace plat
