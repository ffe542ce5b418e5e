// A point as scripts see it: x and y.
#pragma once

#include "deckcore/scripting/KXScriptPrimitive.h"

class KXScriptPoint : public KXScriptPrimitive {
    QUOR_OBJECT(KXScriptPoint, KXScriptPrimitive)
public:
    static plat::Ref<KXScriptPoint> scriptPointWithPoint(plat::Point point);

    // ("x", "y").
    static const plat::Array& pointComponentsNames();
    static bool isPointObject(const plat::Value& object);
    static bool getPoint(plat::Point* point, const plat::Value& object);
    static plat::Point pointWithScriptObject(const plat::Value& object, plat::Point oldPoint);

    float x() const { return x_; }
    float y() const { return y_; }
    // "{x: %i, y: %i}", cut toward zero.
    std::string objectIdentifierString() const;

    std::vector<std::pair<std::string, float>> scriptFields() const override;

protected:
    KXScriptPoint() = default;

private:
    float x_ = 0, y_ = 0;
};
