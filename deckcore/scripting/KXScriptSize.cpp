/*
 * Converts between a native size and the width and height object that scripts handle. One name
 * list, width first, drives both the test and the reading, so component 0 is the width and
 * component 1 the height.
 */
#include "deckcore/scripting/KXScriptSize.h"

QUOR_DEFINE_CLASS(KXScriptSize, "KXScriptSize")

plat::Ref<KXScriptSize> KXScriptSize::scriptSizeWithSize(plat::Size size)
{
    plat::Ref<KXScriptSize> value = plat::adopt(new KXScriptSize());
    value->width_ = float(size.width);
    value->height_ = float(size.height);
    return value;
}

const plat::Array& KXScriptSize::sizeComponentsNames()
{
    static const plat::Array names { "width", "height" };
    return names;
}

bool KXScriptSize::isSizeObject(const plat::Value& object)
{
    return scriptObjectHasFloatComponentsNamed(object, sizeComponentsNames());
}

bool KXScriptSize::getSize(plat::Size* size, const plat::Value& object)
{
    float c[2];
    if (!readComponents(object, sizeComponentsNames(), c)) return false;
    if (size) *size = plat::Size(c[0], c[1]);
    return true;
}

plat::Size KXScriptSize::sizeWithScriptObject(const plat::Value& object, plat::Size oldSize)
{
    // getSize writes nothing when the object cannot be read, so the caller's old size comes back
    // whole.
    getSize(&oldSize, object);
    return oldSize;
}

std::vector<std::pair<std::string, float>> KXScriptSize::scriptFields() const
{
    return { { "width", width_ }, { "height", height_ } };
}
