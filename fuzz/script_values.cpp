// What a script hands back: the bytes are a script's result, written as JSON (read with the
// script engine's own JSON.parse; bytes that are no JSON stand for a string result). Strings
// that name a marker become what JSON cannot say: "@undefined", "@nan", "@inf", "@-inf", a
// function ("@fn"), the result itself ("@root", so results can hold themselves), and values the
// system handed out before ("@color", "@point", "@size", "@rect"). The result comes through the
// script context's conversion and meets what callers do with results: the controller's test for
// abort results, and every reader of script values, on the result and on its properties.
//
// Checked: a reader that answers a value answers one it may (a percentage up to 100; the old
// value back for what is not of the kind; the same geometry from both forms of a reader), and a
// colour read and handed out again reads back to the same colour.
#include "deckcore/scripting/KXJavaScriptController.h"
#include "deckcore/scripting/KXScriptColor.h"
#include "deckcore/scripting/KXScriptPoint.h"
#include "deckcore/scripting/KXScriptRect.h"
#include "deckcore/scripting/KXScriptSize.h"
#include "fuzz/FuzzSupport.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/web/ScriptContext.h"

#include <cmath>
#include <string>

namespace {

// Resolves the markers in place, walking each object once (results may hold themselves after
// the walk, never during it).
constexpr const char* kResolveMarkers = R"JS(
(function (text) {
    var root;
    try { root = JSON.parse(text); } catch (e) { return text; }
    var markers = {
        '@undefined': undefined, '@nan': NaN, '@inf': Infinity, '@-inf': -Infinity,
        '@fn': function () { return 1; },
        '@color': $color, '@point': $point, '@size': $size, '@rect': $rect,
    };
    function resolve(v) { return v === '@root' ? root : (typeof v === 'string' && v in markers ? markers[v] : v); }
    var seen = new Set();
    function walk(o) {
        if (o === null || typeof o !== 'object' || seen.has(o)) return;
        seen.add(o);
        for (var k of Object.keys(o)) { var v = o[k]; o[k] = resolve(v); walk(v); }
    }
    root = resolve(root);
    try { walk(root); } catch (e) { /* nesting deeper than the engine's stack: what was resolved stays */ }
    return root;
})(input)
)JS";

const char* const kKeys[] = { "r", "g", "b", "opacity", "x", "y", "width", "height", "abortContext", "newStackPath" };

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool samePoint(plat::Point a, plat::Point b) { return same(a.x, b.x) && same(a.y, b.y); }
bool sameSize(plat::Size a, plat::Size b) { return same(a.width, b.width) && same(a.height, b.height); }
bool sameRect(plat::Rect a, plat::Rect b) { return samePoint(a.origin, b.origin) && sameSize(a.size, b.size); }

// Components equal within the rounding of a float on the 0…255 scale and back.
bool nearComponents(const plat::Color& a, const plat::Color& b)
{
    if (a.numberOfComponents() != b.numberOfComponents()) return false;
    for (size_t i = 0; i < a.numberOfComponents(); ++i) {
        double x = a.components()[i], y = b.components()[i];
        if (std::isnan(x) || std::isnan(y) || std::fabs(x) > 1e6) continue;
        if (std::fabs(x - y) > 1e-6 * std::max(1.0, std::fabs(x))) return false;
    }
    return true;
}

void readAll(const plat::Value& object)
{
    KXScriptPrimitive::scriptObjectToBoolean(object);
    bool b;
    float f;
    double d;
    std::string s;
    KXScriptPrimitive::getBool(&b, object);
    KXScriptPrimitive::getFloat(&f, object);
    KXScriptPrimitive::getDouble(&d, object);
    KXScriptPrimitive::getString(&s, object);
    unsigned percents = 0;
    if (KXScriptPrimitive::getPercents(&percents, object) && percents > 100)
        fuzz::fail("a percentage above 100: " + std::to_string(percents));

    static const plat::Ref<plat::Color> old = plat::Color::createSRGB(0.25, 0.5, 0.75, 0.5);
    plat::Ref<plat::Color> color = KXScriptPrimitive::colorWithScriptObject(object, old.get());
    if (!color) fuzz::fail("a colour read with an old colour gives none");
    if (!KXScriptColor::isValidColorObject(object) && color != old) fuzz::fail("no colour object, yet a new colour");
    if (color != old) {
        plat::Ref<KXScriptColor> out = KXScriptColor::scriptColorWithColor(color.get());
        out->objectIdentifierString();
        plat::Ref<plat::Color> back = KXScriptPrimitive::colorWithScriptObject(plat::Value(out), nullptr);
        if (!back || !nearComponents(*color, *back))
            fuzz::fail("a colour handed out reads back as another: " + color->description());
    }

    const plat::Point oldPoint(-7, 7);
    plat::Point point = oldPoint;
    bool isPoint = KXScriptPrimitive::getPoint(&point, object);
    if (!samePoint(KXScriptPrimitive::pointWithScriptObject(object, oldPoint), isPoint ? point : oldPoint))
        fuzz::fail("the two point readers disagree");
    if (isPoint) KXScriptPrimitive::scriptPrimitiveWithPoint(point)->objectIdentifierString();

    const plat::Size oldSize(3, -3);
    plat::Size size = oldSize;
    bool isSize = KXScriptPrimitive::getSize(&size, object);
    if (!sameSize(KXScriptPrimitive::sizeWithScriptObject(object, oldSize), isSize ? size : oldSize))
        fuzz::fail("the two size readers disagree");

    const plat::Rect oldRect(1, 2, 3, 4);
    plat::Rect rect = oldRect;
    bool isRect = KXScriptPrimitive::getRect(&rect, object);
    if (!sameRect(KXScriptPrimitive::rectWithScriptObject(object, oldRect), isRect ? rect : oldRect))
        fuzz::fail("the two rectangle readers disagree");
    if (isRect) KXScriptPrimitive::scriptPrimitiveWithRect(rect)->objectIdentifierString();
    if (isRect && !isPoint) fuzz::fail("a rectangle that is no point");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    // One context for the whole run, as a document keeps its one, with the values handed out
    // set once: runs stay fast, and each input sets the one global that changes.
    static plat::ScriptContext* context = [] {
        plat::ScriptContext* made = plat::ScriptContext::make().leak();
        made->setGlobal("$color", plat::Value(KXScriptColor::make(12.7f, 0.2f, 255, 50)));
        made->setGlobal("$point", plat::Value(KXScriptPrimitive::scriptPrimitiveWithPoint({ 1.5, -2 })));
        made->setGlobal("$size", plat::Value(KXScriptPrimitive::scriptPrimitiveWithSize({ 320, 240 })));
        made->setGlobal("$rect", plat::Value(KXScriptPrimitive::scriptPrimitiveWithRect({ 1, 2, 3, 4 })));
        return made;
    }();
    context->setGlobal("input", plat::Value(std::string(reinterpret_cast<const char*>(data), size)));
    plat::ScriptResult result = context->evaluate(kResolveMarkers);
    if (result.threw) fuzz::fail("the marker walk threw: " + result.exception.message);

    KXJavaScriptController::isAbortResult(result.value);
    readAll(result.value);
    if (result.value.isObject())
        for (const char* key : kKeys) readAll(KXScriptPrimitive::scriptValueForKey(result.value, key));
    return 0;
}
