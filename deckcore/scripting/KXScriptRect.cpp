/*
 * Converts rectangles to script values and back as four flat numbers. The names in
 * rectComponentsNames also appear in scriptFields, which lets a rectangle handed out to a script
 * be read back in.
 */
#include "deckcore/scripting/KXScriptRect.h"

QUOR_DEFINE_CLASS(KXScriptRect, "KXScriptRect")

plat::Ref<KXScriptRect> KXScriptRect::scriptRectWithRect(plat::Rect rect)
{
    plat::Ref<KXScriptRect> value = plat::adopt(new KXScriptRect());
    value->x_ = float(rect.origin.x);
    value->y_ = float(rect.origin.y);
    value->width_ = float(rect.size.width);
    value->height_ = float(rect.size.height);
    return value;
}

const plat::Array& KXScriptRect::rectComponentsNames()
{
    static const plat::Array names { "x", "y", "width", "height" };
    return names;
}

bool KXScriptRect::isRectObject(const plat::Value& object)
{
    return scriptObjectHasFloatComponentsNamed(object, rectComponentsNames());
}

bool KXScriptRect::getRect(plat::Rect* rect, const plat::Value& object)
{
    float c[4];
    // One float is written per name, so the array's size must match the name list, and the indexes
    // below follow its order.
    if (!readComponents(object, rectComponentsNames(), c)) return false;
    if (rect) *rect = plat::Rect(plat::Point(c[0], c[1]), plat::Size(c[2], c[3]));
    return true;
}

plat::Rect KXScriptRect::rectWithScriptObject(const plat::Value& object, plat::Rect oldRect)
{
    // The four numbers are taken together or not at all: an object with only x and width returns
    // the old rectangle unchanged, never a mix.
    getRect(&oldRect, object);
    return oldRect;
}

std::string KXScriptRect::objectIdentifierString() const { return description(); }

std::vector<std::pair<std::string, float>> KXScriptRect::scriptFields() const
{
    return { { "x", x_ }, { "y", y_ }, { "width", width_ }, { "height", height_ } };
}
