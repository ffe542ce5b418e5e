/*
 * Moves colours, geometry and plain values between the program and its scripts. The typed
 * converters forward to the class of their kind, and those classes lean on the shared readers
 * here: scriptValueForKey fetches a value, answersNumber judges it and readComponents does both
 * for a list of names. In the other direction scriptFields is the single source for a value's
 * properties, its key reading and its default description, so a kind that overrides it supplies
 * all three.
 */
#include "deckcore/scripting/KXScriptPrimitive.h"

#include "deckcore/scripting/KXScriptColor.h"
#include "deckcore/scripting/KXScriptPoint.h"
#include "deckcore/scripting/KXScriptRect.h"
#include "deckcore/scripting/KXScriptSize.h"
#include "platform/graphics/Color.h"

#include <climits>
#include <cmath>

QUOR_DEFINE_CLASS(KXScriptPrimitive, "KXScriptPrimitive")

int KXScriptTruncatedComponent(float value)
{
    // These tests must precede the cast, because converting NaN or an out-of-range float to int is
    // undefined in C++.
    if (std::isnan(value)) return 0;
    // A float cannot hold 2147483647, so the literal rounds to 2147483648 and the test catches the
    // first value too large for an int. The next float below, 2147483520, still casts.
    if (value >= 2147483647.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return int(value);
}

// MARK: Out to scripts and in from scripts

plat::Ref<KXScriptColor> KXScriptPrimitive::scriptPrimitiveWithColor(const plat::Color* color)
{
    return KXScriptColor::scriptColorWithColor(color);
}

plat::Ref<KXScriptPoint> KXScriptPrimitive::scriptPrimitiveWithPoint(plat::Point point)
{
    return KXScriptPoint::scriptPointWithPoint(point);
}

plat::Ref<KXScriptSize> KXScriptPrimitive::scriptPrimitiveWithSize(plat::Size size)
{
    return KXScriptSize::scriptSizeWithSize(size);
}

plat::Ref<KXScriptRect> KXScriptPrimitive::scriptPrimitiveWithRect(plat::Rect rect)
{
    return KXScriptRect::scriptRectWithRect(rect);
}

plat::Ref<plat::Color> KXScriptPrimitive::colorWithScriptObject(const plat::Value& object, const plat::Color* oldColor)
{
    return KXScriptColor::colorWithScriptObject(object, oldColor);
}

plat::Point KXScriptPrimitive::pointWithScriptObject(const plat::Value& object, plat::Point oldPoint)
{
    return KXScriptPoint::pointWithScriptObject(object, oldPoint);
}

plat::Size KXScriptPrimitive::sizeWithScriptObject(const plat::Value& object, plat::Size oldSize)
{
    return KXScriptSize::sizeWithScriptObject(object, oldSize);
}

plat::Rect KXScriptPrimitive::rectWithScriptObject(const plat::Value& object, plat::Rect oldRect)
{
    return KXScriptRect::rectWithScriptObject(object, oldRect);
}

bool KXScriptPrimitive::getPoint(plat::Point* point, const plat::Value& object)
{
    return KXScriptPoint::getPoint(point, object);
}

bool KXScriptPrimitive::getSize(plat::Size* size, const plat::Value& object)
{
    return KXScriptSize::getSize(size, object);
}

bool KXScriptPrimitive::getRect(plat::Rect* rect, const plat::Value& object)
{
    return KXScriptRect::getRect(rect, object);
}

plat::Ref<plat::Color> KXScriptPrimitive::colorWithScriptArgs(const plat::Array& arguments)
{
    return KXScriptColor::colorWithScriptArgs(arguments);
}

// MARK: Plain readers

bool KXScriptPrimitive::answersNumber(const plat::Value& value) { return value.isNumber() || value.isString(); }

bool KXScriptPrimitive::scriptObjectToBoolean(const plat::Value& object)
{
    // Undefined is a marker value rather than null, so without its own test it would reach the
    // final return and count as true.
    if (object.isNull() || plat::isScriptUndefined(object)) return false;
    if (answersNumber(object)) return object.asBool();
    return true;
}

bool KXScriptPrimitive::getBool(bool* value, const plat::Value& object)
{
    if (!answersNumber(object)) return false;
    if (value) *value = object.asBool();
    return true;
}

bool KXScriptPrimitive::getFloat(float* value, const plat::Value& object)
{
    if (!answersNumber(object)) return false;
    if (value) *value = floatValue(object);
    return true;
}

bool KXScriptPrimitive::getDouble(double* value, const plat::Value& object)
{
    if (!answersNumber(object)) return false;
    if (value) *value = object.asDouble();
    return true;
}

bool KXScriptPrimitive::getPercents(unsigned* value, const plat::Value& object)
{
    if (!object.isNumber()) return false;
    // The whole part, as an unsigned reading would cut it; what lies below 0 or above 100 (a
    // negative number would wrap to a huge one), NaN and the infinities are refused.
    double number = object.asDouble();
    // NaN compares false with both bounds below, so it would slip through them to the unsigned
    // cast. The infinities fail the bounds and need no test of their own.
    if (std::isnan(number)) return false;
    // Cutting before the range check lets 100.9 pass as 100 and -0.5 as 0, while 101 and -1 are
    // refused.
    double whole = std::trunc(number);
    if (whole < 0 || whole > 100) return false;
    if (value) *value = unsigned(whole);
    return true;
}

bool KXScriptPrimitive::getString(std::string* value, const plat::Value& object)
{
    if (!object.isString()) return false;
    if (value) *value = object.asString();
    return true;
}

plat::Value KXScriptPrimitive::scriptValueForKey(const plat::Value& object, const std::string& key)
{
    if (object.isNull()) return {};
    if (object.isDictionary()) {
        const plat::Value* entry = object.asDictionary().find(key);
        // An entry that holds null comes back as null and a missing one as undefined. The opacity
        // reading in KXScriptColor depends on that difference.
        return entry ? *entry : plat::scriptUndefined();
    }
    if (object.isObject()) {
        plat::Object* o = object.asObject();
        // Only these two kinds are read by key; an object of another class falls through to the
        // undefined marker without being asked.
        if (o->isKindOf<plat::ScriptObject>() || o->isKindOf<KXScriptPrimitive>()) return o->valueForKey(key);
    }
    // Strings, numbers and other objects have no such keys; the original's key-value reading
    // raised here, which ended the script's call.
    return plat::scriptUndefined();
}

bool KXScriptPrimitive::scriptObjectHasFloatComponentsNamed(const plat::Value& object, const plat::Array& names)
{
    for (const plat::Value& name : names) {
        if (!name.isString()) return true;
        if (!answersNumber(scriptValueForKey(object, name.asString()))) return false;
    }
    return true;
}

bool KXScriptPrimitive::readComponents(const plat::Value& object, const plat::Array& names, float* components)
{
    // All names are checked before the first write, so an incomplete object leaves the array
    // untouched. The caller provides room for one float per name, and the names must all be
    // strings, since the check stops at the first that is not.
    if (!scriptObjectHasFloatComponentsNamed(object, names)) return false;
    for (size_t i = 0; i < names.size(); ++i)
        components[i] = floatValue(scriptValueForKey(object, names[i].asString()));
    return true;
}

// MARK: What scripts see

bool KXScriptPrimitive::scriptHasProperty(const std::string& name)
{
    for (const auto& field : scriptFields())
        if (field.first == name) return true;
    return false;
}

plat::Value KXScriptPrimitive::scriptProperty(const std::string& name) { return valueForKey(name); }

bool KXScriptPrimitive::scriptSetProperty(const std::string& name, const plat::Value&)
{
    // The answer tells only whether the name is a field; the offered value is not looked at.
    return scriptHasProperty(name);
}

plat::Value KXScriptPrimitive::valueForKey(const std::string& key) const
{
    for (const auto& [name, value] : scriptFields())
        if (name == key) return plat::Value(double(value));
    // This is what makes a point fail as a rectangle: x and y read as numbers, width gives the
    // marker and answersNumber refuses it.
    return plat::scriptUndefined();
}

std::string KXScriptPrimitive::description() const
{
    std::string text = "{";
    for (const auto& [name, value] : scriptFields()) {
        // The text starts as a lone brace, so a length above 1 means a field has already been
        // written. Fields x 3.7 and y -2 give "{x: 3, y: -2}", and no fields give "{}".
        if (text.size() > 1) text += ", ";
        text += name + ": " + std::to_string(KXScriptTruncatedComponent(value));
    }
    return text + "}";
}
