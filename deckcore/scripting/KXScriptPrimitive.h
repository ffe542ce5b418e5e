// Colours, points, sizes and rectangles as scripts hold them: small objects with numeric
// properties. `KXScriptPrimitive` makes the values handed out to scripts and reads the values
// scripts hand back; its four kinds (`KXScriptColor`, `KXScriptPoint`, `KXScriptRect`,
// `KXScriptSize`) carry the numbers.
//
// A script object, as the readers take it, is whatever the script bridge hands over
// (platform/web/ScriptContext.h): null, a boolean, a number, a string, the undefined marker, a
// script object read by key, or one of our own objects handed back (a value of these kinds
// reads by its script property names). The original's readers asked whether a value "answers
// floatValue": here numbers, booleans and strings do (a string reads as its leading number, 0
// for a word); null, undefined and objects do not.
//
// To scripts every field of a value is a read-only property (`opacity`, `x`, `width`...); a
// value has no methods. Values never change once made.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"
#include "platform/web/ScriptContext.h"

#include <string>
#include <utility>
#include <vector>

namespace plat {
class Color;
}
class KXScriptColor;
class KXScriptPoint;
class KXScriptRect;
class KXScriptSize;

class KXScriptPrimitive : public plat::Object, public plat::ScriptPublished {
    QUOR_OBJECT(KXScriptPrimitive, plat::Object)
public:
    // Out to scripts.
    static plat::Ref<KXScriptColor> scriptPrimitiveWithColor(const plat::Color* color);
    static plat::Ref<KXScriptPoint> scriptPrimitiveWithPoint(plat::Point point);
    static plat::Ref<KXScriptSize> scriptPrimitiveWithSize(plat::Size size);
    static plat::Ref<KXScriptRect> scriptPrimitiveWithRect(plat::Rect rect);

    // In from scripts, with the old value as the answer when the object is not of the kind.
    static plat::Ref<plat::Color> colorWithScriptObject(const plat::Value& object, const plat::Color* oldColor);
    static plat::Point pointWithScriptObject(const plat::Value& object, plat::Point oldPoint);
    static plat::Size sizeWithScriptObject(const plat::Value& object, plat::Size oldSize);
    static plat::Rect rectWithScriptObject(const plat::Value& object, plat::Rect oldRect);

    // In from scripts, answering whether the object is of the kind; the out value (when given)
    // is written only then.
    static bool getPoint(plat::Point* point, const plat::Value& object);
    static bool getSize(plat::Size* size, const plat::Value& object);
    static bool getRect(plat::Rect* rect, const plat::Value& object);

    // A colour from a script's argument list (r, g, b[, opacity]) on the 0…255 and 0…100
    // scales; opaque without an opacity. Null unless the first three arguments are numbers.
    static plat::Ref<plat::Color> colorWithScriptArgs(const plat::Array& arguments);

    // False for null and undefined; a number's or a string's truth; true for any other object.
    static bool scriptObjectToBoolean(const plat::Value& object);
    // Each answers whether the object has such a value (a number, a boolean or a string), and
    // then writes it when the out pointer is given.
    static bool getBool(bool* value, const plat::Value& object);
    static bool getFloat(float* value, const plat::Value& object);
    static bool getDouble(double* value, const plat::Value& object);
    // A whole number from 0 to 100 (a fraction is cut toward zero); numbers and booleans only,
    // as strings have no unsigned value.
    static bool getPercents(unsigned* value, const plat::Value& object);
    // Only a string is a string.
    static bool getString(std::string* value, const plat::Value& object);

    // Whether the object's value under each name is a number: names are walked in order, and
    // the first entry that is not a string ends the walk with true (so does an empty list).
    static bool scriptObjectHasFloatComponentsNamed(const plat::Value& object, const plat::Array& names);

    // The object's value under a key as the readers see it: a script object's property, an
    // entry of a dictionary, a script property of one of our values handed back; the undefined
    // marker for a key it lacks and for anything else (a string, a number, another object), and
    // null for null.
    static plat::Value scriptValueForKey(const plat::Value& object, const std::string& key);
    // Whether the value has a number's reading (a number, a boolean or a string).
    static bool answersNumber(const plat::Value& value);
    // A float read the way the original's number accessors did (a string's leading number).
    static float floatValue(const plat::Value& value) { return value.asFloat(); }

    // What scripts see: the fields by their script names (the field name without its leading
    // underscore) and values.
    virtual std::vector<std::pair<std::string, float>> scriptFields() const { return {}; }

    // plat::ScriptPublished: the fields as read-only properties, no methods.
    bool scriptHasProperty(const std::string& name) override;
    plat::Value scriptProperty(const std::string& name) override;
    // Assignments are taken and dropped: values never change.
    bool scriptSetProperty(const std::string& name, const plat::Value& value) override;
    bool scriptHasMethod(const std::string&) override { return false; }
    std::string scriptDescription() override { return description(); }

    // Key-value reading answers the fields too (a value handed back to a reader reads as its
    // properties), the undefined marker for other keys.
    plat::Value valueForKey(const std::string& key) const override;
    // "{r: 12, g: 0, b: 255}": the fields, each cut toward zero to a whole number.
    std::string description() const override;

protected:
    KXScriptPrimitive() = default;
    // When the object has numbers under all the names, writes their float readings in the
    // names' order and answers true; otherwise writes nothing.
    static bool readComponents(const plat::Value& object, const plat::Array& names, float* components);
};

// A whole number from a field the way "%i" printed it: cut toward zero, held within the 32-bit
// range, 0 for NaN.
int KXScriptTruncatedComponent(float value);
