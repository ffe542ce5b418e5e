// A shadow as drawn: offset, blur radius and colour. Text attributes hold it and the layout
// manager sets it on the graphics context around the runs that carry it. The core's KXShadow
// builds on it with its storing and the angle and distance of objects' shadows.
//
// Keyed archive: "NSShadowHoriz", "NSShadowVert", "NSShadowBlurRadius", "NSShadowColor".
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/graphics/Color.h"

namespace plat {

class GraphicsContext;

class Shadow : public Object, public Coding {
    QUOR_OBJECT(Shadow, Object)
public:
    // No offset, no blur, black at a third of full alpha.
    Shadow();
    Shadow(Size offset, double blurRadius, Ref<Color> color);
    static Ref<Shadow> create(Size offset = {}, double blurRadius = 0, Ref<Color> color = nullptr);

    Size shadowOffset() const { return offset_; }
    virtual void setShadowOffset(Size offset) { offset_ = offset; }
    double shadowBlurRadius() const { return blurRadius_; }
    void setShadowBlurRadius(double radius) { blurRadius_ = radius; }
    // Null means no colour (nothing is drawn).
    Color* shadowColor() const { return color_.get(); }
    virtual void setShadowColor(Ref<Color> color) { color_ = std::move(color); }

    // Makes this the context's shadow (a shadow without colour clears it).
    void set(GraphicsContext& context) const;

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    std::string description() const override;
    Ref<Object> copyObject() const override;

    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

protected:
    Size offset_;
    double blurRadius_ = 0;
    Ref<Color> color_;
};

} // namespace plat
