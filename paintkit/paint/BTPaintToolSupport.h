// What the painting tools share: colour settings, the clip every edit draws under, the box of a
// stroked outline, guards against values that are not finite, and the value forms of cursors and
// dash arrays.
//
// Colour settings. A tool takes a colour either as a platform colour (made into a new extended
// colour, gradients and patterns included) or as a BTPointer whose pointer is an extended colour
// (retained); it hands its colour back as a new BTPointer that holds one more retain and releases
// it when it goes. BTOwnedColor keeps one retain for as long as it lives.
//
//   BTOwnedColor colour;
//   if (BTPaintColorFromValue(value, &colour)) setStrokeColor(colour.get());
//   return BTPaintValueFromColor(strokeColor_.get());
//
// Main thread only.
#pragma once

#include "basekit/graphics/CGEColor.h"
#include "paintkit/core/BTDefines.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"
#include "platform/ui/Cursor.h"

#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class BTTool;

namespace plat {
class GraphicsContext;
}

// The modifier options the tools default to (the platform's modifier flags).
inline constexpr uint64_t BTShiftModifierOption = 0x20000;
inline constexpr uint64_t BTOptionModifierOption = 0x80000;
inline constexpr uint64_t BTCommandModifierOption = 0x100000;

// One retain of an extended colour.
class BTOwnedColor {
public:
    BTOwnedColor() = default;
    // Takes over a retain the caller owns (a colour just created).
    static BTOwnedColor adopting(CGEColorRef color)
    {
        BTOwnedColor owned;
        owned.color_ = color;
        return owned;
    }
    // Adds a retain of its own.
    static BTOwnedColor retaining(CGEColorRef color) { return adopting(color ? CGEColorRetain(color) : nullptr); }

    BTOwnedColor(const BTOwnedColor& other)
        : color_(other.color_ ? CGEColorRetain(other.color_) : nullptr)
    {
    }
    BTOwnedColor(BTOwnedColor&& other) noexcept
        : color_(std::exchange(other.color_, nullptr))
    {
    }
    BTOwnedColor& operator=(BTOwnedColor other) noexcept
    {
        std::swap(color_, other.color_);
        return *this;
    }
    ~BTOwnedColor()
    {
        if (color_) CGEColorRelease(color_);
    }

    CGEColorRef get() const { return color_; }
    explicit operator bool() const { return color_ != nullptr; }

private:
    CGEColorRef color_ = nullptr;
};

// MARK: Consumers

// The two lines a consumer's exception leaves in the log: the message, then "(<reason>)".
void BTPaintLogConsumerException(const char* message, const std::exception& exception);

// Counted registrations of consumer objects that adopt `Interface` (other objects are ignored):
// each start adds one, each stop takes one away and forgets the consumer at 0; stopping an
// unknown consumer does nothing. Registered consumers are retained.
template <class Interface> class BTPaintConsumerRegistry {
public:
    void start(plat::Object* consumer)
    {
        if (!dynamic_cast<Interface*>(consumer)) return;
        for (Entry& entry : entries_)
            if (entry.object.get() == consumer) {
                ++entry.count;
                return;
            }
        entries_.push_back({ plat::Ref<plat::Object>(consumer), 1 });
    }
    void stop(plat::Object* consumer)
    {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->object.get() == consumer) {
                if (--it->count == 0) entries_.erase(it);
                return;
            }
    }
    bool isEmpty() const { return entries_.empty(); }
    // Calls `tell` with each consumer registered now (one that stops itself meanwhile is still
    // told this round); whatever one of them raises is logged with `message` and the others are
    // still told.
    template <typename Tell> void forEach(const char* message, Tell tell) const
    {
        const std::vector<Entry> now = entries_;
        for (const Entry& entry : now) {
            try {
                tell(*dynamic_cast<Interface*>(entry.object.get()));
            } catch (const std::exception& e) {
                BTPaintLogConsumerException(message, e);
            }
        }
    }

private:
    struct Entry {
        plat::Ref<plat::Object> object;
        uint64_t count = 0;
    };
    std::vector<Entry> entries_;
};

// MARK: Colour settings

// A colour setting's value: a platform colour (a new extended colour), a BTPointer holding an
// extended colour (retained), or null (no colour). True with the colour in `*color`; false, and
// `*color` untouched, for any other value and for a platform colour that cannot be converted.
bool BTPaintColorFromValue(const plat::Value& value, BTOwnedColor* color);
// A new BTPointer holding one more retain of `color`, released when the pointer goes; null for
// no colour.
plat::Value BTPaintValueFromColor(CGEColorRef color);
// Equal colours (both none counts as equal).
bool BTPaintColorsAreEqual(CGEColorRef a, CGEColorRef b);
// The opaque black of the generic RGB space, a new colour: the default stroke and fill colour.
BTOwnedColor BTPaintCreateOpaqueBlack();

// MARK: Cursors and dashes as values

// A cursor setting with a default: the default until a cursor is set, then the one set (none
// included), which the default never replaces.
class BTPaintCursorSetting {
public:
    plat::Cursor* get(plat::Cursor* defaultCursor) const { return isSet_ ? cursor_.get() : defaultCursor; }
    // False when the setting already held this very cursor.
    bool set(plat::Cursor* cursor)
    {
        const bool changed = !isSet_ || cursor != cursor_.get();
        cursor_ = cursor;
        isSet_ = true;
        return changed;
    }
    bool isSet() const { return isSet_; }

private:
    plat::Ref<plat::Cursor> cursor_;
    bool isSet_ = false;
};

// A cursor setting: a cursor object, or null for none; false for anything else.
bool BTPaintCursorFromValue(const plat::Value& value, plat::Ref<plat::Cursor>* cursor);
plat::Value BTPaintValueFromCursor(plat::Cursor* cursor);
// A dash setting: an array of numbers (the lengths), or null for no dash; false for anything
// else, an array holding anything but finite numbers included.
bool BTPaintDashFromValue(const plat::Value& value, std::optional<std::vector<double>>* dash);
plat::Value BTPaintValueFromDash(const std::optional<std::vector<double>>& dash);

// Key setters: hand `set` the value when it is of the setting's kind (a cursor or null, a colour
// or null, a number); any other value leaves the setting.
template <typename Setter> void BTPaintSetCursorFromValue(const plat::Value& value, Setter set)
{
    plat::Ref<plat::Cursor> cursor;
    if (BTPaintCursorFromValue(value, &cursor)) set(cursor.get());
}
template <typename Setter> void BTPaintSetColorFromValue(const plat::Value& value, Setter set)
{
    BTOwnedColor color;
    if (BTPaintColorFromValue(value, &color)) set(color.get());
}
template <typename Setter> void BTPaintSetOptionFromValue(const plat::Value& value, Setter set)
{
    if (value.isNumber()) set(value.asUnsigned());
}

// The keys every stroking shape tool (line, shape, solid) answers alike: the drawing cursors, the
// stroke colours and their options, the line width and dash phase, and their defaults. A tool
// class registers them with its own keys.
template <typename T> void BTPaintAddStrokeToolKeys(plat::Class& c)
{
    c.key<T>(
        "willDrawCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).willDrawCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setWillDrawCursor(k); });
        });
    c.key<T>(
        "doDrawCursor", [](const T& t) { return BTPaintValueFromCursor(const_cast<T&>(t).doDrawCursor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetCursorFromValue(v, [&](plat::Cursor* k) { t.setDoDrawCursor(k); });
        });
    c.key<T>(
        "strokeColor", [](const T& t) { return BTPaintValueFromColor(const_cast<T&>(t).strokeColor()); },
        [](T& t, const plat::Value& v) { BTPaintSetColorFromValue(v, [&](CGEColorRef k) { t.setStrokeColor(k); }); });
    c.key<T>(
        "alternateStrokeColor", [](const T& t) { return BTPaintValueFromColor(t.alternateStrokeColor()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetColorFromValue(v, [&](CGEColorRef k) { t.setAlternateStrokeColor(k); });
        });
    c.key<T>(
        "alternateStrokeColorOption", [](const T& t) { return plat::Value(t.alternateStrokeColorOption()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetOptionFromValue(v, [&](uint64_t o) { t.setAlternateStrokeColorOption(o); });
        });
    c.key<T>(
        "colorPickingOption", [](const T& t) { return plat::Value(t.colorPickingOption()); },
        [](T& t, const plat::Value& v) {
            BTPaintSetOptionFromValue(v, [&](uint64_t o) { t.setColorPickingOption(o); });
        });
    c.key<T>(
        "lineWidth", [](const T& t) { return plat::Value(t.lineWidth()); },
        [](T& t, const plat::Value& v) {
            if (v.isNumber()) t.setLineWidth(v.asDouble());
        });
    c.key<T>(
        "lineDashPhase", [](const T& t) { return plat::Value(t.lineDashPhase()); },
        [](T& t, const plat::Value& v) {
            if (v.isNumber()) t.setLineDashPhase(v.asDouble());
        });
    c.key<T>("defaultStrokeColor", [](const T&) { return BTPaintValueFromColor(BTPaintCreateOpaqueBlack().get()); });
    c.key<T>("defaultAlternateStrokeColorOption", [](const T&) { return plat::Value(BTOptionModifierOption); });
    c.key<T>("defaultColorPickingOption", [](const T&) { return plat::Value(BTCommandModifierOption); });
    c.key<T>("defaultLineWidth", [](const T&) { return plat::Value(1.0); });
    c.key<T>("defaultLineDashPhase", [](const T&) { return plat::Value(0.0); });
}

// The colour of a work image (adopting BTCGImage) at a point in image coordinates, as a new
// colour; none outside the image, for a point that is not finite, or for another object.
BTOwnedColor BTPaintColorOfImageAtPoint(plat::Object* image, plat::Point point);

// The colour picked from the tool's work image at `point` handed to `set`, the tool's delegate
// told of output `key` changing before and after; false, nothing set or told, where the image
// has no colour.
bool BTPaintPickColorAtPoint(
    BTTool& tool, plat::Point point, const char* key, const std::function<void(CGEColorRef)>& set);

// MARK: Editing

// Clips the context to `rect` (image coordinates): every edit draws under this clip, inside the
// state its editing saved, so it changes no pixel outside the rectangle its undo snapshot holds.
void BTPaintEditClip(plat::GraphicsContext* context, const plat::Rect& rect);
// The box of the path's stroked outline with these settings; a width of 0 or less counts as one
// unit (the hairline the graphics layer draws). Null for an empty path.
plat::Rect BTPaintStrokedBox(const plat::Path* path, double lineWidth, plat::LineCap cap, plat::LineJoin join,
    double miterLimit, double dashPhase, const std::vector<double>& dash);
// The rectangle grown by `outset` on every side, made integral and cut to (0, 0, imageSize);
// the null rectangle when nothing is left or the rectangle is not finite.
plat::Rect BTPaintChangedRect(const plat::Rect& rect, double outset, plat::Size imageSize);

// MARK: Finite values

inline bool BTPaintIsFinite(double v) { return std::isfinite(v); }
inline bool BTPaintIsFinite(plat::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool BTPaintIsFinite(plat::Size s) { return std::isfinite(s.width) && std::isfinite(s.height); }
inline bool BTPaintIsFinite(const plat::Rect& r) { return BTPaintIsFinite(r.origin) && BTPaintIsFinite(r.size); }

// Whether a setter takes `value` for `key`: finite values are taken; any other is refused and
// logged the first time for that key ("Ignored a value of <key> that is not a finite number.").
bool BTPaintAcceptsFinite(const char* key, bool isFinite);
template <typename T> bool BTPaintAcceptsValue(const char* key, const T& value)
{
    return BTPaintAcceptsFinite(key, BTPaintIsFinite(value));
}
