/*
 * Carries out three kinds of action: moving the cursor, changing its visibility and setting the
 * output volume. For each, a storing struct adopts the protocol and registers one stored key,
 * whose reader checks the kind of value and then calls the ordinary setter, so loaded and edited
 * values take the same path. A setter returns early for an unchanged value and otherwise hands
 * KXChangeActionSetting both the assignment and an inverse that calls the setter with the old
 * value. When an action starts, it applies its field and calls notifyDidFinish last, even if the
 * effect could not be made, so whatever waits for the action can go on.
 */
#include "deckcore/library/KXCursorVolumeActions.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "platform/audio/OutputVolume.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

QUOR_DEFINE_PROTOCOL(KXCursorPositionAttribute, "KXCursorPositionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPositionAttribute, "KXPositionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPositionAttributes, "KXPositionAttributes", &KXPositionAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSetCursorPositionActionAttributes, "KXSetCursorPositionActionAttributes",
    &KXCursorPositionAttribute::protocol(), &KXPositionAttributes::protocol())
QUOR_DEFINE_PROTOCOL(
    KXChangeCursorVisibilityActionAttribute, "KXChangeCursorVisibilityActionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShowHideCursorActionAttributes, "KXShowHideCursorActionAttributes",
    &KXChangeCursorVisibilityActionAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXVolumeLevelAttribute, "KXVolumeLevelAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSetVolumeActionAttributes, "KXSetVolumeActionAttributes", &KXVolumeLevelAttribute::protocol())

namespace {

bool isFinitePoint(plat::Point point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// A whole 32-bit number from a stored value; nothing for anything else.
std::optional<int32_t> storedInteger(const plat::Value& value)
{
    // Text that looks like a number is refused too, since there is no conversion from strings
    // here.
    if (!value.isNumber()) return std::nullopt;
    const double number = value.asDouble();
    // The range is tested before the cast because converting an out-of-range double to int32_t is
    // undefined. So 2.0 gives 2, while 2.5, 2147483648 and NaN give nothing.
    if (!std::isfinite(number) || number != std::floor(number) || number < std::numeric_limits<int32_t>::min()
        || number > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(number);
}

} // namespace

// MARK: Cursor position

struct KXSetCursorPositionActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXSetCursorPositionAction;
        c.adopt(KXSetCursorPositionActionAttributes::protocol());
        c.key<A>(
            "cursorPositionRepresentation", [](const A& a) { return plat::Value(a.cursorPositionRepresentation()); },
            [](A& a, const plat::Value& value) {
                // A null leaves the field as it is and, unlike a malformed value, is not logged.
                if (value.isNull()) return;
                std::optional<plat::Point> point
                    = value.isString() ? KXParsePoint(value.asString()) : std::optional<plat::Point>();
                // Parsing yields an optional, so text that is no point can be told from a real
                // point such as the origin and cannot overwrite the position.
                if (point && isFinitePoint(*point))
                    a.setCursorPosition(*point);
                else
                    plat::logFormat("A cursor-position action's position %@ is no point: left at %@.",
                        { value.description().substr(0, 40), a.cursorPositionRepresentation() });
            });
    }
};

QUOR_DEFINE_CLASS(KXSetCursorPositionAction, "KXSetCursorPositionAction", &KXSetCursorPositionActionStoring::configure)

bool KXSetCursorPositionAction::sameCoordinate(float a, float b)
{
    // The tolerance is relative, 0.05% of the larger magnitude, and zero counts as magnitude 1 so
    // that comparing with zero still has some slack. For 1000 and 1000.4 the tolerance is about
    // 0.5, so they are the same; 0 and 0.0004 are the same too, but 0.001 and 0.0011 differ, as
    // their tolerance is only about 0.00000055.
    auto magnitude = [](float v) { return v == 0 ? 1.0f : std::fabs(v); };
    return std::fabs(a - b) <= 0.0005f * std::max(magnitude(a), magnitude(b));
}

void KXSetCursorPositionAction::setCursorPosition(plat::Point point)
{
    // Stored as single precision, as the stored text reads back.
    const plat::Point value(float(point.x), float(point.y));
    // Checked after the narrowing to float, so a finite coordinate too large for single precision,
    // which becomes infinite, is refused as well.
    if (!isFinitePoint(value)) {
        plat::log("A cursor-position action was given a point that is not finite: left as it is.");
        return;
    }
    // Both coordinates must match for the call to be dropped; a change in one alone is still
    // recorded.
    if (sameCoordinate(float(value.x), float(cursorPosition_.x))
        && sameCoordinate(float(value.y), float(cursorPosition_.y)))
        return;
    // The inverse holds this reference, so the action lives as long as the inverse that may be run
    // on it.
    plat::Ref<KXSetCursorPositionAction> keep(this);
    // `old` is copied when the inverse is built, before the assignment runs. The assignment
    // captures the local `value` by reference, so it may only be run during this call and must not
    // be kept.
    KXChangeActionSetting(
        this, "Set Cursor Position", [keep, old = cursorPosition_] { keep->setCursorPosition(old); },
        { &KXCursorPositionAttribute::protocol() }, [&] { cursorPosition_ = value; });
}

std::string KXSetCursorPositionAction::cursorPositionRepresentation() const
{
    return KXStringFromPoint(cursorPosition_);
}

void KXSetCursorPositionAction::setCursorPositionRepresentation(const std::string& text)
{
    setCursorPosition(KXPointFromString(text));
}

// Turns a position measured from the card's centre with y upwards into one measured from a corner
// with y downwards. On a 1024 by 768 card, (0, 0) becomes (512, 384) and (100, 50) becomes (612,
// 334).
plat::Point KXSetCursorPositionAction::cardPointForPosition(plat::Point position, plat::Size cardSize)
{
    return plat::Point(position.x + cardSize.width * 0.5, cardSize.height * 0.5 - position.y);
}

void KXSetCursorPositionAction::startInContext(KXActionExecutionContext* context)
{
    // Finishing may make others let go of this action, so a reference is held until the method
    // returns.
    plat::Ref<KXSetCursorPositionAction> keep(this);
    KXStack* owner = stack();
    // An action outside a stack has no card to measure, so a default size stands in and the
    // conversion still runs.
    const plat::Size cardSize = owner ? owner->quorCardSize() : plat::Size();
    const plat::Point point = cardPointForPosition(cursorPosition_, cardSize);
    if (context && isFinitePoint(point)) context->setCursorPosition(point);
    notifyDidFinish();
}

std::vector<std::string> KXSetCursorPositionAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    // The base class's keys come first and this class's key is appended; a new stored field needs
    // its key both here and in `configure`.
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "cursorPositionRepresentation" });
    return keys;
}

// MARK: Cursor visibility

struct KXShowHideCursorActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXShowHideCursorAction;
        c.adopt(KXShowHideCursorActionAttributes::protocol());
        c.key<A>(
            "changeCursorVisibilityAction",
            [](const A& a) { return plat::Value(int64_t(a.changeCursorVisibilityAction_)); },
            [](A& a, const plat::Value& value) {
                if (value.isNull()) return;
                if (std::optional<int32_t> number = storedInteger(value))
                    a.setChangeCursorVisibilityAction(*number);
                else
                    plat::logFormat("A cursor-visibility action's value %@ is no whole number: left at %@.",
                        { value.description().substr(0, 40), int64_t(a.changeCursorVisibilityAction_) });
            });
    }
};

QUOR_DEFINE_CLASS(KXShowHideCursorAction, "KXShowHideCursorAction", &KXShowHideCursorActionStoring::configure)

void KXShowHideCursorAction::setChangeCursorVisibilityAction(int32_t value)
{
    // Numbers outside the named cases are accepted and stored, so an unfamiliar value read from a
    // document is kept rather than replaced.
    if (value == changeCursorVisibilityAction_) return;
    plat::Ref<KXShowHideCursorAction> keep(this);
    KXChangeActionSetting(
        this, "Set Cursor Visibility Action",
        [keep, old = changeCursorVisibilityAction_] { keep->setChangeCursorVisibilityAction(old); },
        { &KXChangeCursorVisibilityActionAttribute::protocol() }, [&] { changeCursorVisibilityAction_ = value; });
}

void KXShowHideCursorAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXShowHideCursorAction> keep(this);
    if (context) {
        switch (changeCursorVisibilityAction_) {
        case Show:
            context->showCursor();
            break;
        case Hide:
            context->hideCursor();
            break;
        case Obscure:
            context->obscureCursor();
            break;
        // A stored number that matches no case leaves the cursor alone, and the action still
        // finishes below.
        default:
            break;
        }
    }
    notifyDidFinish();
}

bool KXShowHideCursorAction::canBeExportedToHTML5DocumentType(const std::string& documentType)
{
    // Exact comparison with one type: all other document types, unknown ones included, are
    // accepted.
    return documentType != KXiBooksAuthorDocumentType;
}

plat::Value KXShowHideCursorAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    // The entry can only be added to a dictionary, so any other result of the base is passed on
    // unchanged.
    if (!representation.isDictionary()) return representation;
    // The number is written as decimal text, not as a numeric value, so a reader of the export
    // gets a string.
    representation.mutableDictionary().set(
        "cursorVisibility", plat::format("%i", { int64_t(changeCursorVisibilityAction_) }));
    return representation;
}

std::vector<std::string> KXShowHideCursorAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "changeCursorVisibilityAction" });
    return keys;
}

// MARK: Volume

struct KXSetVolumeActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXSetVolumeAction;
        c.adopt(KXSetVolumeActionAttributes::protocol());
        c.key<A>(
            "volumeLevel", [](const A& a) { return plat::Value(double(a.volumeLevel_)); },
            [](A& a, const plat::Value& value) {
                if (value.isNull()) return;
                // A value that is no number becomes NaN, so the finite test below refuses it along
                // with real NaNs and infinities. The second test, on the float, catches doubles
                // such as 1e39 that are finite but overflow single precision.
                const double level = value.isNumber() ? value.asDouble() : std::nan("");
                if (std::isfinite(level) && std::isfinite(float(level)))
                    a.setVolumeLevel(float(level));
                else
                    plat::logFormat("A volume action's level %@ is no number: left at %g.",
                        { value.description().substr(0, 40), double(a.volumeLevel_) });
            });
    }
};

QUOR_DEFINE_CLASS(KXSetVolumeAction, "KXSetVolumeAction", &KXSetVolumeActionStoring::configure)

void KXSetVolumeAction::setVolumeLevel(float level)
{
    // Compared exactly, without the tolerance used for cursor coordinates, so the smallest change
    // counts. NaN equals nothing and therefore always reaches the finite test.
    if (level == volumeLevel_) return;
    if (!std::isfinite(level)) {
        plat::log("A volume action was given a level that is not a finite number: left as it is.");
        return;
    }
    plat::Ref<KXSetVolumeAction> keep(this);
    // The level is stored without limiting it to 0 to 1; that happens only on starting. A level of
    // 1.5 is saved and undone as 1.5 but plays as 1.0, and -0.2 plays as 0.
    KXChangeActionSetting(
        this, "Set Volume Level", [keep, old = volumeLevel_] { keep->setVolumeLevel(old); },
        { &KXVolumeLevelAttribute::protocol() }, [&] { volumeLevel_ = level; });
}

void KXSetVolumeAction::startInContext(KXActionExecutionContext*)
{
    plat::Ref<KXSetVolumeAction> keep(this);
    // Above 1 the sound server amplifies (and clips): the level is kept to the device's range.
    if (!plat::setDefaultOutputVolume(std::clamp(double(volumeLevel_), 0.0, 1.0)))
        plat::log("A volume action could not set the volume: there is no sound output.");
    // Reached whether or not the volume could be set, so a machine without sound output does not
    // hold up the actions that follow.
    notifyDidFinish();
}

std::vector<std::string> KXSetVolumeAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "volumeLevel" });
    return keys;
}
