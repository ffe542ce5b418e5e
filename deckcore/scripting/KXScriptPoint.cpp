/*
 * Converts points to script values and back. The order of pointComponentsNames decides which slot
 * of the array in getPoint holds x and which holds y.
 */
#include "deckcore/scripting/KXScriptPoint.h"

QUOR_DEFINE_CLASS(KXScriptPoint, "KXScriptPoint")

plat::Ref<KXScriptPoint> KXScriptPoint::scriptPointWithPoint(plat::Point point)
{
    plat::Ref<KXScriptPoint> value = plat::adopt(new KXScriptPoint());
    value->x_ = float(point.x);
    value->y_ = float(point.y);
    return value;
}

const plat::Array& KXScriptPoint::pointComponentsNames()
{
    static const plat::Array names { "x", "y" };
    return names;
}

bool KXScriptPoint::isPointObject(const plat::Value& object)
{
    return scriptObjectHasFloatComponentsNamed(object, pointComponentsNames());
}

bool KXScriptPoint::getPoint(plat::Point* point, const plat::Value& object)
{
    float c[2];
    // The array is uninitialised and is filled only on success, so it must not be read after a
    // false answer.
    if (!readComponents(object, pointComponentsNames(), c)) return false;
    if (point) *point = plat::Point(c[0], c[1]);
    return true;
}

plat::Point KXScriptPoint::pointWithScriptObject(const plat::Value& object, plat::Point oldPoint)
{
    // The by-value parameter doubles as the out value. An object with x but no y leaves it
    // untouched, and the old point is returned whole.
    getPoint(&oldPoint, object);
    return oldPoint;
}

std::string KXScriptPoint::objectIdentifierString() const { return description(); }

std::vector<std::pair<std::string, float>> KXScriptPoint::scriptFields() const { return { { "x", x_ }, { "y", y_ } }; }
