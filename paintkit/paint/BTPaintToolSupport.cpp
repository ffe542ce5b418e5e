/*
 * Converts settings between runtime values and colours, cursors or dash lengths, picks colours
 * from an image, and does the rectangle arithmetic for edits. The functions that read a value
 * answer false and leave their output untouched for a wrong kind, while none is a valid answer
 * that clears it. Colours cross these functions as counted references, so each result holds its
 * own retain and outlives any local autorelease pool.
 */
#include "paintkit/paint/BTPaintToolSupport.h"

#include "basekit/graphics/CGEPathUtilities.h"
#include "paintkit/core/BTImage.h"
#include "paintkit/core/BTPointer.h"
#include "paintkit/core/BTTool.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/NullObject.h"
#include "platform/ui/Cursor.h"

#include <set>
#include <string>

namespace {

// Gives back the retain that BTPaintValueFromColor passed to the pointer object; it takes void* to
// fit the pointer's release callback.
void releaseExtendedColor(void* color) { CGEColorRelease(static_cast<CGEColorRef>(color)); }

// None arrives in two forms, an empty value or the shared null object, and both must count.
bool isNone(const plat::Value& value)
{
    return value.isNull() || (value.isObject() && value.asObject() == plat::NullObject::shared());
}

} // namespace

void BTPaintLogConsumerException(const char* message, const std::exception& exception)
{
    plat::log(message);
    plat::log(std::string("(") + exception.what() + ")");
}

bool BTPaintColorFromValue(const plat::Value& value, BTOwnedColor* color)
{
    if (isNone(value)) {
        *color = BTOwnedColor();
        return true;
    }
    if (!value.isObject()) return false;
    if (auto* pointer = value.asObject<BTPointer>()) {
        // A pointer wrapper hands over an extended colour by convention; an empty one is none.
        *color = BTOwnedColor::retaining(static_cast<CGEColorRef>(pointer->pointer()));
        return true;
    }
    if (auto* platformColor = value.asObject<plat::Color>()) {
        // The conversion answers through the pool; our own retain outlives it.
        plat::AutoreleasePool pool;
        CGEColorRef converted = BT_coreGraphicsExtendedColor(*platformColor);
        // Leaves before the assignment, so the caller's old colour survives a failed conversion.
        if (!converted) return false;
        *color = BTOwnedColor::retaining(converted);
        return true;
    }
    return false;
}

plat::Value BTPaintValueFromColor(CGEColorRef color)
{
    if (!color) return {};
    // The retain taken here belongs to the new pointer object, not to the caller.
    return plat::Value(plat::make<BTPointer>(CGEColorRetain(color), releaseExtendedColor));
}

bool BTPaintColorsAreEqual(CGEColorRef a, CGEColorRef b)
{
    // Covers two nulls as well; with the next test it keeps null away from the comparison call.
    if (a == b) return true;
    if (!a || !b) return false;
    return CGEColorEqualToColor(a, b);
}

BTOwnedColor BTPaintCreateOpaqueBlack()
{
    const double components[] = { 0, 0, 0, 1 };
    // The colour was just created and already carries a retain, so it is adopted; retaining it
    // again would leak one.
    return BTOwnedColor::adopting(
        CGEColorCreateSolid(NSColor_BTCGExtensions_coreGraphicsGenericRGBColorSpace(), components));
}

BTOwnedColor BTPaintColorOfImageAtPoint(plat::Object* image, plat::Point point)
{
    auto* pixels = plat::query<BTCGImage>(image);
    if (!pixels || !BTPaintIsFinite(point)) return {};
    // Temporary objects from the lookup go with this pool; the returned colour has its own retain
    // and stays valid.
    plat::AutoreleasePool pool;
    plat::Ref<plat::Color> picked = pixels->colorAtPoint(point);
    BTOwnedColor color;
    if (!picked || !BTPaintColorFromValue(plat::Value(picked), &color)) return {};
    return color;
}

bool BTPaintPickColorAtPoint(
    BTTool& tool, plat::Point point, const char* key, const std::function<void(CGEColorRef)>& set)
{
    BTOwnedColor color = BTPaintColorOfImageAtPoint(tool.workImage(), point);
    // The colour is read before the delegate hears anything, so an announced change is always
    // followed by the set.
    if (!color) return false;
    if (tool.delegate()) tool.delegate()->toolWillUpdateOutputForKey(&tool, key);
    set(color.get());
    // The delegate is fetched again because the calls before may have replaced or removed it.
    if (tool.delegate()) tool.delegate()->toolDidUpdateOutputForKey(&tool, key);
    return true;
}

bool BTPaintCursorFromValue(const plat::Value& value, plat::Ref<plat::Cursor>* cursor)
{
    if (isNone(value)) {
        *cursor = nullptr;
        return true;
    }
    auto* given = value.isObject() ? value.asObject<plat::Cursor>() : nullptr;
    if (!given) return false;
    *cursor = given;
    return true;
}

plat::Value BTPaintValueFromCursor(plat::Cursor* cursor)
{
    return cursor ? plat::Value(plat::Ref<plat::Cursor>(cursor)) : plat::Value();
}

bool BTPaintDashFromValue(const plat::Value& value, std::optional<std::vector<double>>* dash)
{
    if (isNone(value)) {
        *dash = std::nullopt;
        return true;
    }
    if (!value.isArray()) return false;
    // Lengths are gathered in a local, so a list such as 4, 2, infinity is refused at its third
    // item without touching the caller's dash.
    std::vector<double> lengths;
    for (const plat::Value& item : value.asArray()) {
        if (!item.isNumber() || !std::isfinite(item.asDouble())) return false;
        lengths.push_back(item.asDouble());
    }
    *dash = std::move(lengths);
    return true;
}

plat::Value BTPaintValueFromDash(const std::optional<std::vector<double>>& dash)
{
    // No dash becomes null while an empty list stays an empty array, so reading the value back
    // tells the two apart.
    if (!dash) return {};
    plat::Array items;
    for (double length : *dash) items.emplace_back(length);
    return plat::Value(std::move(items));
}

void BTPaintEditClip(plat::GraphicsContext* context, const plat::Rect& rect)
{
    if (context) context->clipToRect(rect);
}

plat::Rect BTPaintStrokedBox(const plat::Path* path, double lineWidth, plat::LineCap cap, plat::LineJoin join,
    double miterLimit, double dashPhase, const std::vector<double>& dash)
{
    if (!path) return plat::rectNull();
    // The dash lengths below are passed as a null pointer with count 0 when there are none.
    const double width = lineWidth > 0 ? lineWidth : 1;
    return CGEPathGetStrokedPathBoundingBox(path, nullptr, cap, join, dash.empty() ? nullptr : dash.data(), width,
        miterLimit, dashPhase, dash.size(), nullptr);
}

plat::Rect BTPaintChangedRect(const plat::Rect& rect, double outset, plat::Size imageSize)
{
    if (!plat::rectIsFinite(rect) || !std::isfinite(outset)) return plat::rectNull();
    // Standardised first, so a rectangle with negative sizes also grows outwards. For example, 10
    // … 30 with outset 1.55 gives 8.45 … 31.55, then 8 … 32, and in an image 30 wide it is cut to
    // 8 … 30.
    const plat::Rect grown = plat::rectIntegral(plat::rectInset(plat::rectStandardize(rect), -outset, -outset));
    const plat::Rect cut = plat::rectIntersection(grown, plat::Rect(0, 0, imageSize.width, imageSize.height));
    // An empty cut is turned into the null rectangle, so callers need only one test for nothing to
    // change.
    return plat::rectIsEmpty(cut) ? plat::rectNull() : cut;
}

bool BTPaintAcceptsFinite(const char* key, bool isFinite)
{
    if (isFinite) return true;
    // One set serves every tool for the life of the process: a key refused in two tools is logged
    // once. insert reports true only for a key that is new.
    static std::set<std::string> logged;
    if (logged.insert(key).second)
        plat::log(std::string("Ignored a value of ") + key + " that is not a finite number.");
    return false;
}
