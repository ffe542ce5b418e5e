// A rectangle as scripts see it: x, y, width and height.
#pragma once

#include "deckcore/scripting/KXScriptPrimitive.h"

class KXScriptRect : public KXScriptPrimitive {
    QUOR_OBJECT(KXScriptRect, KXScriptPrimitive)
public:
    static plat::Ref<KXScriptRect> scriptRectWithRect(plat::Rect rect);

    // ("x", "y", "width", "height").
    static const plat::Array& rectComponentsNames();
    static bool isRectObject(const plat::Value& object);
    // x and y make the origin, width and height the size.
    static bool getRect(plat::Rect* rect, const plat::Value& object);
    static plat::Rect rectWithScriptObject(const plat::Value& object, plat::Rect oldRect);

    float x() const { return x_; }
    float y() const { return y_; }
    float width() const { return width_; }
    float height() const { return height_; }
    // "{x: %i, y: %i, width: %i, height: %i}", cut toward zero.
    std::string objectIdentifierString() const;

    std::vector<std::pair<std::string, float>> scriptFields() const override;

protected:
    KXScriptRect() = default;

private:
    float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};
