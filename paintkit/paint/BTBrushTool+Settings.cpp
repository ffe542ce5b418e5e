// The brush's inputs: the key table with its defaults, the setters (each takes a copy of what it
// is given, ignores a value of the wrong kind or one that is not finite, changes nothing for an
// equal value) and which cached pads, overlays, masks and cursors each change drops.
#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/BTImage.h"
#include "paintkit/paint/BTBrushPadCache.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Cursor.h"

#include <cstring>

namespace {

// Connects named, loosely typed values to the brush's typed setters and throws away cached drawing
// that a changed input makes stale. A write by key first passes through one of the small
// converters, which calls the setter just when the value has a usable kind. The setter then stores
// the value and, where cached layers depend on it, compares it with the old one first and tells
// padCache_ what to drop. Direct callers skip the converters, so rules about the value itself,
// such as refusing pattern colours, sit in the setters. Reads of object, path and oscillation keys
// answer null for none, which the matching converter takes back as a request to clear.
bool isNumber(const plat::Value& v) { return v.isNumber() && !v.isBool(); }

// A size handed over as inputs: boxed, {"width", "height"} or [width, height]; stored
// settings may spell the two numbers as strings. Anything else is no size.
std::optional<plat::Size> sizeOfValue(const plat::Value& value)
{
    // A boxed size is passed on as it is; whether its numbers are acceptable is left to the
    // setter.
    if (value.kind() == plat::Value::Kind::Size) return value.asSize();
    // Strings pass on kind alone, so their text is not checked here and asDouble decides what
    // number they give. Booleans are refused even though they count as numbers.
    auto component = [](const plat::Value& v) { return isNumber(v) || v.isString(); };
    if (value.isDictionary()) {
        const plat::Dictionary& d = value.asDictionary();
        if (component(d["width"]) && component(d["height"]))
            return plat::Size(d["width"].asDouble(), d["height"].asDouble());
    }
    // The length test comes first so that the two index reads stay in bounds. [20, 30] gives a 20
    // by 30 size, while [20] and [20, 30, 40] fall through to no size.
    if (value.isArray() && value.asArray().size() == 2 && component(value.asArray()[0])
        && component(value.asArray()[1]))
        return plat::Size(value.asArray()[0].asDouble(), value.asArray()[1].asDouble());
    return std::nullopt;
}

// Stricter than sizeOfValue: there is no array form and strings are refused, so {"x": 3, "y": 4}
// gives a point but {"x": "3", "y": 4} gives none.
std::optional<plat::Point> pointOfValue(const plat::Value& value)
{
    if (value.kind() == plat::Value::Kind::Point) return value.asPoint();
    if (value.isDictionary()) {
        const plat::Dictionary& d = value.asDictionary();
        if (isNumber(d["x"]) && isNumber(d["y"])) return plat::Point(d["x"].asDouble(), d["y"].asDouble());
    }
    return std::nullopt;
}

// A value of another kind means the setter is not called at all, so the old setting stays. True is
// not taken as 1 here.
template <typename Setter> void setNumber(const plat::Value& v, Setter set)
{
    if (isNumber(v)) set(v.asDouble());
}
// Uses the value's own isNumber, which also covers booleans, so both true and a stored 1 reach the
// setter. Null and strings leave the flag alone.
template <typename Setter> void setFlag(const plat::Value& v, Setter set)
{
    if (v.isNumber()) set(v.asBool());
}
// Option masks are read as unsigned integers, and booleans are kept out so that true cannot turn
// into the mask 1.
template <typename Setter> void setOption(const plat::Value& v, Setter set)
{
    if (isNumber(v)) set(v.asUnsigned());
}
template <typename Setter> void setSizeValue(const plat::Value& v, Setter set)
{
    if (std::optional<plat::Size> size = sizeOfValue(v)) set(*size);
}

// Amplitudes: a data object of native doubles (its length a multiple of 8) or an array of
// numbers; null for none. False for anything else.
bool oscillationOfValue(const plat::Value& value, std::optional<std::vector<double>>* out)
{
    // Null is a successful reading with no list. It stays distinct from an empty list, which
    // zero-length data or an empty array produces.
    if (value.isNull()) {
        *out = std::nullopt;
        return true;
    }
    std::vector<double> values;
    if (value.isData()) {
        const plat::Data& data = value.asData();
        // Refuses data that would end in the middle of a double: with 8-byte doubles, 32 bytes
        // make four amplitudes and 30 bytes are turned down.
        if (data.size() % sizeof(double) != 0) return false;
        values.resize(data.size() / sizeof(double));
        // The bytes are copied instead of read through a cast pointer, since the data need not be
        // aligned for doubles. The empty case is skipped because memcpy must not be given a null
        // pointer, even for zero bytes.
        if (!values.empty()) std::memcpy(values.data(), data.bytes(), data.size());
    } else if (value.isArray()) {
        for (const plat::Value& item : value.asArray()) {
            // One bad item refuses the whole array. The numbers are gathered in a local list, so
            // the caller's out is still untouched at this point.
            if (!isNumber(item)) return false;
            values.push_back(item.asDouble());
        }
    } else {
        return false;
    }
    *out = std::move(values);
    return true;
}

// The reverse of oscillationOfValue: the doubles go out as raw bytes in the machine's own byte
// order. A list handed in as an array is therefore read back as data, which the same reader
// accepts.
plat::Value valueOfOscillation(const std::optional<std::vector<double>>& values)
{
    if (!values) return plat::Value();
    return plat::Value(plat::Data(values->data(), values->size() * sizeof(double)));
}

// Separates "cleared" from "not understood": null calls the setter with no list, an unreadable
// value does not call it.
template <typename Setter> void setOscillation(const plat::Value& v, Setter set)
{
    std::optional<std::vector<double>> values;
    if (oscillationOfValue(v, &values)) set(std::move(values));
}

// Null pointer and null value stand for each other here, so an unset object can be read by key and
// written back as unset.
plat::Value valueOfObject(plat::Object* object)
{
    return object ? plat::Value(plat::Ref<plat::Object>(object)) : plat::Value();
}

// An object setting: any object, or null for none.
template <typename Setter> void setObject(const plat::Value& v, Setter set)
{
    // Numbers, strings and other values that are no object match neither branch and leave the
    // setting as it was. Nothing checks the object's class.
    if (v.isNull())
        set(nullptr);
    else if (v.isObject())
        set(v.asObject());
}

// Only a true null clears the path. An object of another class gives a null cast and is ignored,
// so a wrong object cannot wipe a stored path.
template <typename Setter> void setPath(const plat::Value& v, Setter set)
{
    if (v.isNull())
        set(nullptr);
    else if (auto* path = v.isObject() ? v.asObject<plat::Path>() : nullptr)
        set(path);
}

// A platform colour setting; patterns are left to the pad colours.
template <typename Setter> void setPlatformColor(const plat::Value& v, Setter set)
{
    // Null and a failed cast must stay apart: the first clears the colour, the second keeps the
    // old one. A pattern colour still gets through here and is turned away by the setters.
    if (v.isNull())
        set(nullptr);
    else if (auto* color = v.isObject() ? v.asObject<plat::Color>() : nullptr)
        set(color);
}

// The converted colour belongs to the local holder and is released on return, so a setter that
// keeps it has to retain it, as setExtendedColor does.
template <typename Setter> void setExtended(const plat::Value& v, Setter set)
{
    BTOwnedColor color;
    if (BTPaintColorFromValue(v, &color)) set(color.get());
}

// The local reference keeps the converted cursor alive for the length of the call. A value that
// cannot be converted leaves the current cursor in place.
template <typename Setter> void setCursor(const plat::Value& v, Setter set)
{
    plat::Ref<plat::Cursor> cursor;
    if (BTPaintCursorFromValue(v, &cursor)) set(cursor.get());
}

// A picture can come in two unrelated forms, a platform image or the paint kit's own BTCGImage
// wrapper, so both casts are tried.
bool isPicture(plat::Object* object)
{
    return plat::objectCast<plat::Image>(object) || dynamic_cast<BTCGImage*>(object);
}

// An overlay kept by "overlays": a dictionary whose picture, when it has one, is an image.
bool isOverlay(const plat::Value& item)
{
    if (!item.isDictionary()) return false;
    const plat::Value& image = item.asDictionary()[BTBrushOverlayImageKey];
    // The null test lets a dictionary without a picture through, and isObject has to come before
    // asObject.
    return image.isNull() || (image.isObject() && isPicture(image.asObject()));
}

// The identity test settles both "same object" and "both null". After it, a single null means a
// difference, and isEqual runs only with two real colours.
bool colorsEqual(const plat::Color* a, const plat::Color* b)
{
    if (a == b) return true;
    return a && b && a->isEqual(b);
}

// Compares contents as well as identity, so a fresh path with the same outline as the stored copy
// does not count as a change.
bool pathsEqual(const plat::Path* a, const plat::Path* b)
{
    if (a == b) return true;
    return a && b && a->isEqual(b);
}

// A path setting keeps its own copy and the copy's box.
plat::Ref<plat::Path> copyOfPath(plat::Path* path) { return path ? path->copy() : nullptr; }
// Without a path the box is an empty default rectangle, so clearing a path also resets its stored
// bounds.
plat::Rect boxOfPath(const plat::Path* path) { return path ? CGEPathGetPathBoundingBox(path) : plat::Rect(); }

// Names reported by inputKeys; each has a matching entry in the key table below. A new input needs
// both: setValueForUndefinedKey does nothing, so a listed name without an entry would lose its
// values silently.
const char* const kInputKeys[] = { "colorPickingOption", "alternateColorOption", "willDrawCursor", "doDrawCursor",
    "willDrawCursorShapeContour", "doDrawCursorShapeContour", "willAlternateDrawCursor", "doAlternateDrawCursor",
    "pickColorCursor", "size", "sizeOscillation", "spacing", "spacingOscillation", "colorizationImage",
    "colorizationGrayMidPoint", "colorizationShadowColor", "colorizationLightColor", "shapePrototypePath", "image",
    "mask", "positionOscillation", "rotationAngle", "rotationAngleOscillation", "touchInterval", "opacity",
    "opacityOscillation", "color", "alternateColor", "userPatternPhase", "padding", "isPadFlippedHorizontally",
    "isPadFlippedVertically", "colorHSVAOscillation", "colorNativeOscillation", "shadowOffset", "shadowBlurRadius",
    "shadowMask", "shadowColor", "shadowColorHSVAOscillation", "shadowColorNativeOscillation", "overlays" };

} // namespace

// Each setting pairs a reader with a writer. The inner lambdas capture the tool by reference,
// which is sound because the converters call them before returning and do not keep them.
QUOR_DEFINE_CLASS(BTBrushTool, "BTBrushTool", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BTBrushTool(); });
    c.adopt(BTMouseTracker::protocol());
    using T = BTBrushTool;
    using V = plat::Value;
    using Cursor = plat::Cursor;

    c.key<T>(
        "colorPickingOption", [](const T& t) { return V(t.colorPickingOption()); },
        [](T& t, const V& v) { setOption(v, [&](uint64_t o) { t.setColorPickingOption(o); }); });
    c.key<T>(
        "alternateColorOption", [](const T& t) { return V(t.alternateColorOption()); },
        [](T& t, const V& v) { setOption(v, [&](uint64_t o) { t.setAlternateColorOption(o); }); });

    // Cursors and their shape contours.
    c.key<T>(
        "willDrawCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).willDrawCursor()); },
        [](T& t, const V& v) { setCursor(v, [&](Cursor* k) { t.setWillDrawCursor(k); }); });
    // The cursor getters are not const while the table hands over a const tool, hence the cast. A
    // read of a cursor key therefore carries no promise to leave the tool unchanged.
    c.key<T>(
        "doDrawCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).doDrawCursor()); },
        [](T& t, const V& v) { setCursor(v, [&](Cursor* k) { t.setDoDrawCursor(k); }); });
    c.key<T>(
        "willAlternateDrawCursor",
        [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).willAlternateDrawCursor()); },
        [](T& t, const V& v) { setCursor(v, [&](Cursor* k) { t.setWillAlternateDrawCursor(k); }); });
    c.key<T>(
        "doAlternateDrawCursor",
        [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).doAlternateDrawCursor()); },
        [](T& t, const V& v) { setCursor(v, [&](Cursor* k) { t.setDoAlternateDrawCursor(k); }); });
    c.key<T>(
        "pickColorCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).pickColorCursor()); },
        [](T& t, const V& v) { setCursor(v, [&](Cursor* k) { t.setPickColorCursor(k); }); });
    // Contours are optional paths: null removes one, and an object that is no path is ignored.
    c.key<T>(
        "willDrawCursorShapeContour", [](const T& t) { return valueOfObject(t.willDrawCursorShapeContour()); },
        [](T& t, const V& v) { setPath(v, [&](plat::Path* p) { t.setWillDrawCursorShapeContour(p); }); });
    c.key<T>(
        "doDrawCursorShapeContour", [](const T& t) { return valueOfObject(t.doDrawCursorShapeContour()); },
        [](T& t, const V& v) { setPath(v, [&](plat::Path* p) { t.setDoDrawCursorShapeContour(p); }); });

    // Recording.
    c.key<T>(
        "size", [](const T& t) { return V(t.size()); },
        [](T& t, const V& v) { setSizeValue(v, [&](plat::Size s) { t.setSize(s); }); });
    c.key<T>(
        "sizeOscillation", [](const T& t) { return V(t.sizeOscillation()); },
        [](T& t, const V& v) { setSizeValue(v, [&](plat::Size s) { t.setSizeOscillation(s); }); });
    c.key<T>(
        "spacing", [](const T& t) { return V(t.spacing()); },
        [](T& t, const V& v) { setNumber(v, [&](double d) { t.setSpacing(d); }); });
    c.key<T>(
        "spacingOscillation", [](const T& t) { return V(t.spacingOscillation()); },
        [](T& t, const V& v) { setNumber(v, [&](double d) { t.setSpacingOscillation(d); }); });
    c.key<T>(
        "positionOscillation", [](const T& t) { return V(t.positionOscillation()); },
        [](T& t, const V& v) { setSizeValue(v, [&](plat::Size s) { t.setPositionOscillation(s); }); });
    c.key<T>(
        "rotationAngle", [](const T& t) { return V(t.rotationAngle()); },
        [](T& t, const V& v) { setNumber(v, [&](double d) { t.setRotationAngle(d); }); });
    c.key<T>(
        "rotationAngleOscillation", [](const T& t) { return V(t.rotationAngleOscillation()); },
        [](T& t, const V& v) { setNumber(v, [&](double d) { t.setRotationAngleOscillation(d); }); });
    c.key<T>(
        "touchInterval", [](const T& t) { return V(t.touchInterval()); },
        [](T& t, const V& v) { setNumber(v, [&](double d) { t.setTouchInterval(d); }); });
    c.key<T>(
        "opacity", [](const T& t) { return V(t.opacity()); },
        [](T& t, const V& v) { setNumber(v, [&](double d) { t.setOpacity(d); }); });
    c.key<T>(
        "opacityOscillation", [](const T& t) { return V(t.opacityOscillation()); },
        [](T& t, const V& v) { setNumber(v, [&](double d) { t.setOpacityOscillation(d); }); });
    // The four oscillation lists share one form: read as raw data or null, written as data, an
    // array of numbers or null. The list is moved through to the setter because it can be of any
    // length.
    c.key<T>(
        "colorHSVAOscillation", [](const T& t) { return valueOfOscillation(t.colorHSVAOscillation()); },
        [](T& t, const V& v) { setOscillation(v, [&](auto o) { t.setColorHSVAOscillation(std::move(o)); }); });
    c.key<T>(
        "colorNativeOscillation", [](const T& t) { return valueOfOscillation(t.colorNativeOscillation()); },
        [](T& t, const V& v) { setOscillation(v, [&](auto o) { t.setColorNativeOscillation(std::move(o)); }); });
    c.key<T>(
        "shadowColorHSVAOscillation", [](const T& t) { return valueOfOscillation(t.shadowColorHSVAOscillation()); },
        [](T& t, const V& v) { setOscillation(v, [&](auto o) { t.setShadowColorHSVAOscillation(std::move(o)); }); });
    c.key<T>(
        "shadowColorNativeOscillation", [](const T& t) { return valueOfOscillation(t.shadowColorNativeOscillation()); },
        [](T& t, const V& v) { setOscillation(v, [&](auto o) { t.setShadowColorNativeOscillation(std::move(o)); }); });

    // The pad.
    c.key<T>(
        "color", [](const T& t) { return BTPaintValueFromColor(t.extendedColor()); },
        [](T& t, const V& v) { setExtended(v, [&](CGEColorRef k) { t.setExtendedColor(k); }); });
    // Read and written in the extended colour form, not through alternateColor(), so the value
    // does not pass through a platform colour on the way.
    c.key<T>(
        "alternateColor", [](const T& t) { return BTPaintValueFromColor(t.alternateExtendedColor()); },
        [](T& t, const V& v) { setExtended(v, [&](CGEColorRef k) { t.setAlternateExtendedColor(k); }); });
    c.key<T>(
        "image", [](const T& t) { return valueOfObject(t.image()); },
        [](T& t, const V& v) { setObject(v, [&](plat::Object* o) { t.setImage(o); }); });
    c.key<T>(
        "mask", [](const T& t) { return valueOfObject(t.mask()); },
        [](T& t, const V& v) { setObject(v, [&](plat::Object* o) { t.setMask(o); }); });
    c.key<T>(
        "shapePrototypePath", [](const T& t) { return valueOfObject(t.shapePrototypePath()); },
        [](T& t, const V& v) { setPath(v, [&](plat::Path* p) { t.setShapePrototypePath(p); }); });
    c.key<T>(
        "colorizationImage", [](const T& t) { return valueOfObject(t.colorizationImage()); },
        [](T& t, const V& v) { setObject(v, [&](plat::Object* o) { t.setColorizationImage(o); }); });
    c.key<T>(
        "colorizationGrayMidPoint", [](const T& t) { return V(t.colorizationGrayMidPoint()); },
        [](T& t, const V& v) { setNumber(v, [&](double d) { t.setColorizationGrayMidPoint(d); }); });
    c.key<T>(
        "colorizationShadowColor", [](const T& t) { return valueOfObject(t.colorizationShadowColor()); },
        [](T& t, const V& v) { setPlatformColor(v, [&](plat::Color* k) { t.setColorizationShadowColor(k); }); });
    c.key<T>(
        "colorizationLightColor", [](const T& t) { return valueOfObject(t.colorizationLightColor()); },
        [](T& t, const V& v) { setPlatformColor(v, [&](plat::Color* k) { t.setColorizationLightColor(k); }); });
    // An empty list is answered as null, and null is taken back as an empty list. Other kinds
    // match neither branch and keep the current overlays.
    c.key<T>(
        "overlays", [](const T& t) { return t.overlays().empty() ? V() : V(t.overlays()); },
        [](T& t, const V& v) {
            if (v.isNull())
                t.setOverlays({});
            else if (v.isArray())
                t.setOverlays(v.asArray());
        });
    c.key<T>(
        "userPatternPhase", [](const T& t) { return V(t.userPatternPhase()); },
        [](T& t, const V& v) {
            if (std::optional<plat::Point> p = pointOfValue(v)) t.setUserPatternPhase(*p);
        });
    c.key<T>(
        "padding", [](const T& t) { return V(t.padding()); },
        [](T& t, const V& v) { setFlag(v, [&](bool b) { t.setPadding(b); }); });
    c.key<T>(
        "isPadFlippedHorizontally", [](const T& t) { return V(t.isPadFlippedHorizontally()); },
        [](T& t, const V& v) { setFlag(v, [&](bool b) { t.setPadFlippedHorizontally(b); }); });
    c.key<T>(
        "isPadFlippedVertically", [](const T& t) { return V(t.isPadFlippedVertically()); },
        [](T& t, const V& v) { setFlag(v, [&](bool b) { t.setPadFlippedVertically(b); }); });

    // The shadow.
    c.key<T>(
        "shadowOffset", [](const T& t) { return V(t.shadowOffset()); },
        [](T& t, const V& v) { setSizeValue(v, [&](plat::Size s) { t.setShadowOffset(s); }); });
    c.key<T>(
        "shadowBlurRadius", [](const T& t) { return V(t.shadowBlurRadius()); },
        [](T& t, const V& v) { setNumber(v, [&](double d) { t.setShadowBlurRadius(d); }); });
    c.key<T>(
        "shadowMask", [](const T& t) { return valueOfObject(t.shadowMask()); },
        [](T& t, const V& v) { setObject(v, [&](plat::Object* o) { t.setShadowMask(o); }); });
    c.key<T>(
        "shadowColor", [](const T& t) { return valueOfObject(t.shadowColor()); },
        [](T& t, const V& v) { setPlatformColor(v, [&](plat::Color* k) { t.setShadowColor(k); }); });

    // Defaults ("default" + the key). A colour or cursor once set answers what was set, so
    // applying the defaults again never brings back one that was changed or cleared.
    c.key<T>("defaultSize", [](const T&) { return V(plat::Size(20, 20)); });
    // This default and the constant ones around it do not look at the tool, so applying the
    // defaults again puts opacity back to 1.0, unlike the colours and cursors.
    c.key<T>("defaultOpacity", [](const T&) { return V(1.0); });
    c.key<T>("defaultPadding", [](const T&) { return V(true); });
    c.key<T>("defaultColorizationGrayMidPoint", [](const T&) { return V(0.5); });
    // Goes through a method instead of a constant because the answer depends on whether a colour
    // was ever set.
    c.key<T>("defaultColorizationShadowColor",
        [](const T& t) { return valueOfObject(t.defaultColorizationShadowColor().get()); });
    c.key<T>("defaultColorizationLightColor",
        [](const T& t) { return valueOfObject(t.defaultColorizationLightColor().get()); });
    // Asks the same getter as the setting itself, so applying this default writes back the cursor
    // already in use.
    c.key<T>(
        "defaultWillDrawCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).willDrawCursor()); });
    c.key<T>(
        "defaultDoDrawCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).doDrawCursor()); });
    c.key<T>("defaultWillAlternateDrawCursor",
        [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).willAlternateDrawCursor()); });
    c.key<T>("defaultDoAlternateDrawCursor",
        [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).doAlternateDrawCursor()); });
    c.key<T>("defaultPickColorCursor",
        [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).pickColorCursor()); });
    c.key<T>("defaultColorPickingOption", [](const T&) { return V(BTCommandModifierOption); });
    c.key<T>("defaultAlternateColorOption", [](const T&) { return V(BTOptionModifierOption); });
})

std::vector<std::string> BTBrushTool::inputKeys() const
{
    // The base tool's keys come first and must be kept, or its own inputs would vanish from the
    // list for brushes.
    std::vector<std::string> keys = BTTool::inputKeys();
    keys.insert(keys.end(), std::begin(kInputKeys), std::end(kInputKeys));
    return keys;
}

// Inputs a settings wrapper hands over that the brush does not take (stored class names) are
// ignored rather than raised on.
void BTBrushTool::setValueForUndefinedKey(const plat::Value&, const std::string&) { }

// Builds an opaque grey by using one level for red, green and blue: 0 gives {0, 0, 0, 1}, black,
// and 1 gives {1, 1, 1, 1}, white.
plat::Ref<plat::Color> BTBrushTool::BTBrushTool_genericRGBColor(double level)
{
    const double components[4] = { level, level, level, 1 };
    plat::Ref<plat::Color> color
        = plat::Color::create(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB), components);
    // If no colour could be created, falls back to a plain one. A level between 0 and 1 would
    // become white here, which does not matter to the two callers below, as they pass just 0 and
    // 1.
    return color ? color : (level > 0 ? plat::Color::white() : plat::Color::black());
}

// A separate flag is needed because null is a valid choice: a colour cleared on purpose has to
// answer null, not black. Until something is set, black is made anew on each call.
plat::Ref<plat::Color> BTBrushTool::defaultColorizationShadowColor() const
{
    return isColorizationShadowColorSet_ ? colorizationShadowColor_ : BTBrushTool_genericRGBColor(0);
}

// Same rule as the shadow colour, with white as the answer while nothing has been set.
plat::Ref<plat::Color> BTBrushTool::defaultColorizationLightColor() const
{
    return isColorizationLightColorSet_ ? colorizationLightColor_ : BTBrushTool_genericRGBColor(1);
}

// MARK: Which caches each change drops

void BTBrushTool::BTBrushTool_dropPadLayers() { padCache_->dropPadLayers(); }

void BTBrushTool::BTBrushTool_dropOverlayLayers() { padCache_->dropOverlayLayers(); }

// For changes to what the scaled mask is made from, the mask and the prototype path. The shadow's
// scaled mask is separate and is dropped by setShadowMask.
void BTBrushTool::BTBrushTool_dropScaledMask() { padCache_->dropScaledMask(); }

// Pads filled with a solid colour are the ones a colorization shapes.
void BTBrushTool::BTBrushTool_dropColorizedPadLayers()
{
    // The two pads are judged apart by their present colours. With a solid main colour and a
    // pattern as the alternate, only the main pad is dropped and the alternate one is kept.
    if (color_ && CGEColorIsSolid(color_.get())) padCache_->padLayer = {};
    if (alternateColor_ && CGEColorIsSolid(alternateColor_.get())) padCache_->alternatePadLayer = {};
}

// MARK: Recording

void BTBrushTool::setSize(plat::Size size)
{
    // The value is checked before it is compared, because NaN equals nothing and would otherwise
    // look like a change.
    if (!BTPaintAcceptsValue("size", size) || size == size_) return;
    size_ = size;
    BTBrushTool_dropPadLayers();
}

void BTBrushTool::setSizeOscillation(plat::Size oscillation)
{
    if (!BTPaintAcceptsValue("sizeOscillation", oscillation) || oscillation == sizeOscillation_) return;
    sizeOscillation_ = oscillation;
    // Going back to no oscillation keeps the pads: from 4 by 0 to 0 by 0 stores the new size and
    // drops nothing, while the opposite step drops them.
    if (oscillation.width != 0 || oscillation.height != 0) BTBrushTool_dropPadLayers();
}

void BTBrushTool::setSpacing(double spacing)
{
    // No test for an equal value here or in the similar setters below: they only store a number,
    // so storing the same one again costs nothing.
    if (BTPaintAcceptsValue("spacing", spacing)) spacing_ = spacing;
}

void BTBrushTool::setSpacingOscillation(double oscillation)
{
    if (BTPaintAcceptsValue("spacingOscillation", oscillation)) spacingOscillation_ = oscillation;
}

void BTBrushTool::setPositionOscillation(plat::Size oscillation)
{
    if (BTPaintAcceptsValue("positionOscillation", oscillation)) positionOscillation_ = oscillation;
}

void BTBrushTool::setRotationAngle(double angle)
{
    if (BTPaintAcceptsValue("rotationAngle", angle)) rotationAngle_ = angle;
}

void BTBrushTool::setRotationAngleOscillation(double oscillation)
{
    if (BTPaintAcceptsValue("rotationAngleOscillation", oscillation)) rotationAngleOscillation_ = oscillation;
}

void BTBrushTool::setTouchInterval(double interval)
{
    // The early return also keeps an unchanged interval from rescheduling the timer in the middle
    // of a stroke.
    if (!BTPaintAcceptsValue("touchInterval", interval) || interval == touchInterval_) return;
    // Must be stored before the timer is scheduled, since that call is given no interval of its
    // own.
    touchInterval_ = interval;
    // While a stroke is being drawn, the new interval replaces the airbrush timer.
    BTBrushTool_scheduleTouchTimerIfNeeded();
}

void BTBrushTool::setOpacity(double opacity)
{
    // Opacity leaves the cached pads alone, so it can change often without forcing them to be
    // rebuilt.
    if (BTPaintAcceptsValue("opacity", opacity)) opacity_ = opacity;
}

void BTBrushTool::setOpacityOscillation(double oscillation)
{
    if (BTPaintAcceptsValue("opacityOscillation", oscillation)) opacityOscillation_ = oscillation;
}

void BTBrushTool::setColorHSVAOscillation(std::optional<std::vector<double>> oscillation)
{
    // No list equals no list, but no list and an empty list differ, so moving between those two
    // counts as a change and drops the pads.
    if (oscillation == colorHSVAOscillation_) return;
    colorHSVAOscillation_ = std::move(oscillation);
    BTBrushTool_dropPadLayers();
}

void BTBrushTool::setColorNativeOscillation(std::optional<std::vector<double>> oscillation)
{
    if (oscillation == colorNativeOscillation_) return;
    colorNativeOscillation_ = std::move(oscillation);
    BTBrushTool_dropPadLayers();
}

void BTBrushTool::setShadowColorHSVAOscillation(std::optional<std::vector<double>> oscillation)
{
    if (oscillation == shadowColorHSVAOscillation_) return;
    shadowColorHSVAOscillation_ = std::move(oscillation);
    // Shadow oscillations drop the pads just as those of the pad colour do; there is no separate
    // cache to clear for the shadow here.
    BTBrushTool_dropPadLayers();
}

void BTBrushTool::setShadowColorNativeOscillation(std::optional<std::vector<double>> oscillation)
{
    if (oscillation == shadowColorNativeOscillation_) return;
    shadowColorNativeOscillation_ = std::move(oscillation);
    BTBrushTool_dropPadLayers();
}

// MARK: Pad colours

void BTBrushTool::setExtendedColor(CGEColorRef color)
{
    // Compares the colours themselves, so an equal colour in another object keeps the existing
    // pad.
    if (BTPaintColorsAreEqual(color, color_.get())) return;
    color_ = BTOwnedColor::retaining(color);
    // Each colour has its own pad, so the alternate pad survives a change of the main colour, and
    // the other way round.
    padCache_->padLayer = {};
}

void BTBrushTool::setAlternateExtendedColor(CGEColorRef color)
{
    if (BTPaintColorsAreEqual(color, alternateColor_.get())) return;
    alternateColor_ = BTOwnedColor::retaining(color);
    padCache_->alternatePadLayer = {};
}

plat::Color* BTBrushTool::color() const { return color_ ? CGEColorGetCGColor(color_.get()) : nullptr; }

plat::Color* BTBrushTool::alternateColor() const
{
    return alternateColor_ ? CGEColorGetCGColor(alternateColor_.get()) : nullptr;
}

// A platform colour is wrapped as a value and sent through the same conversion as the "color" key,
// so both routes follow one set of rules. A null pointer becomes a null value, and a failed
// conversion changes nothing.
void BTBrushTool::setColor(plat::Color* color)
{
    BTOwnedColor converted;
    if (BTPaintColorFromValue(color ? plat::Value(plat::Ref<plat::Object>(color)) : plat::Value(), &converted))
        setExtendedColor(converted.get());
}

void BTBrushTool::setAlternateColor(plat::Color* color)
{
    // Owns the converted colour until the end of the call; setAlternateExtendedColor retains it
    // for longer use.
    BTOwnedColor converted;
    if (BTPaintColorFromValue(color ? plat::Value(plat::Ref<plat::Object>(color)) : plat::Value(), &converted))
        setAlternateExtendedColor(converted.get());
}

// MARK: Pad pictures and shape

void BTBrushTool::setImage(plat::Object* image)
{
    // Compared by identity, not by picture. Another object with the same contents drops the pads,
    // while handing over the same object again does not, even if it was drawn into meanwhile.
    if (image == image_.get()) return;
    image_ = image;
    BTBrushTool_dropPadLayers();
}

void BTBrushTool::setMask(plat::Object* mask)
{
    if (mask == mask_.get()) return;
    mask_ = mask;
    BTBrushTool_dropPadLayers();
    // The scaled mask is derived from the old mask, so dropping the pads alone would let the next
    // pad be built from it.
    BTBrushTool_dropScaledMask();
}

void BTBrushTool::setShadowMask(plat::Object* mask)
{
    if (mask == shadowMask_.get()) return;
    shadowMask_ = mask;
    BTBrushTool_dropPadLayers();
    // The shadow's mask has its own scaled version; the pad's scaled mask does not depend on it
    // and stays.
    padCache_->dropScaledShadowMask();
}

void BTBrushTool::setShapePrototypePath(plat::Path* path)
{
    if (pathsEqual(path, shapePrototypePath_.get())) return;
    // A copy is kept so that later edits to the caller's path cannot move the shape away from its
    // stored bounds and cached pads. The bounds are taken from the copy, so this has to come
    // first.
    shapePrototypePath_ = copyOfPath(path);
    shapePrototypeBounds_ = boxOfPath(shapePrototypePath_.get());
    BTBrushTool_dropPadLayers();
    BTBrushTool_dropScaledMask();
}

void BTBrushTool::setColorizationImage(plat::Object* image)
{
    if (image == colorizationImage_.get()) return;
    colorizationImage_ = image;
    // Runs for null too, since pads made with the old image would otherwise go on showing its
    // colorization.
    BTBrushTool_dropColorizedPadLayers();
}

void BTBrushTool::setColorizationGrayMidPoint(double midPoint)
{
    if (!BTPaintAcceptsValue("colorizationGrayMidPoint", midPoint) || midPoint == colorizationGrayMidPoint_) return;
    colorizationGrayMidPoint_ = midPoint;
    // Without a colorization image the midpoint is stored for later and the pads are kept;
    // setColorizationImage drops them once an image arrives.
    if (colorizationImage_) BTBrushTool_dropColorizedPadLayers();
}

void BTBrushTool::setColorizationShadowColor(plat::Color* color)
{
    // Refused before the flag is set, so a pattern does not count as a choice and the default
    // stays in force.
    if (color && color->pattern()) return;
    // Has to come before the equality test. If the stored colour is already null and null is set,
    // the next line returns early, yet the clearing must be remembered or the default would answer
    // black again.
    isColorizationShadowColorSet_ = true;
    if (colorsEqual(color, colorizationShadowColor_.get())) return;
    colorizationShadowColor_ = color;
    if (colorizationImage_) BTBrushTool_dropColorizedPadLayers();
}

void BTBrushTool::setColorizationLightColor(plat::Color* color)
{
    if (color && color->pattern()) return;
    // Recorded ahead of the comparison for the same reason as with the shadow colour: an explicit
    // null has to hold against the white default.
    isColorizationLightColorSet_ = true;
    if (colorsEqual(color, colorizationLightColor_.get())) return;
    colorizationLightColor_ = color;
    if (colorizationImage_) BTBrushTool_dropColorizedPadLayers();
}

// Items that are no overlay (not a dictionary, or a picture that is no image) are left out.
void BTBrushTool::setOverlays(const plat::Array& overlays)
{
    plat::Array kept;
    for (const plat::Value& item : overlays)
        if (isOverlay(item)) kept.push_back(item);
    // Compares after filtering, so items that were left out cannot cause a change. With one
    // overlay stored, passing that overlay plus the number 5 drops nothing.
    if (kept == overlays_) return;
    overlays_ = std::move(kept);
    BTBrushTool_dropPadLayers();
    // Overlays have cached layers of their own besides the pads they appear with, so both are
    // cleared.
    BTBrushTool_dropOverlayLayers();
}

void BTBrushTool::setUserPatternPhase(plat::Point phase)
{
    // The phase is stored without dropping a pad, so moving a pattern keeps the cached layers.
    if (BTPaintAcceptsValue("userPatternPhase", phase)) userPatternPhase_ = phase;
}

void BTBrushTool::setPadding(bool flag)
{
    if (flag == padding_) return;
    padding_ = flag;
    // Only switching padding off drops the pads; switching it on keeps whatever is cached.
    if (!flag) BTBrushTool_dropPadLayers();
}

// Flips are plain flags: cached layers stay as they are when one changes, so no comparison with
// the old value is needed.
void BTBrushTool::setPadFlippedHorizontally(bool flag) { isPadFlippedHorizontally_ = flag; }
void BTBrushTool::setPadFlippedVertically(bool flag) { isPadFlippedVertically_ = flag; }

// MARK: Shadow

void BTBrushTool::setShadowOffset(plat::Size offset)
{
    if (!BTPaintAcceptsValue("shadowOffset", offset) || offset == shadowOffset_) return;
    shadowOffset_ = offset;
    // The main and alternate pads are both affected by the shadow's settings, so the whole set
    // goes, not one layer as with a pad colour.
    BTBrushTool_dropPadLayers();
}

void BTBrushTool::setShadowBlurRadius(double radius)
{
    if (!BTPaintAcceptsValue("shadowBlurRadius", radius) || radius == shadowBlurRadius_) return;
    shadowBlurRadius_ = radius;
    BTBrushTool_dropPadLayers();
}

void BTBrushTool::setShadowColor(plat::Color* color)
{
    // Patterns are turned away, while null is allowed and removes the shadow colour. Setting null
    // when there is none already counts as equal and keeps the pads.
    if ((color && color->pattern()) || colorsEqual(color, shadowColor_.get())) return;
    shadowColor_ = color;
    BTBrushTool_dropPadLayers();
}
