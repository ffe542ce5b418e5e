/*
 * Describes a filling that is either one colour or a two-colour gradient with a kind, an angle and
 * a centre. The plain setters store a value and drop the cached image while caching is on. The
 * undoable setters leave early when nothing changes, record the inverse call, go through the plain
 * setter and then announce the change. Setting either colour derives the solid flag again, and
 * that flag decides whether comparison and storing look at the gradient part. The state can be
 * stored under named keys or as an XML element.
 */
#include "deckcore/util/graphics/KXColor.h"

#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <cstdio>
#include <cstdlib>

using plat::Color;
using plat::Ref;
using plat::Value;

QUOR_DEFINE_CLASS(KXColor, "KXColor", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    // Stored keys.
    c.property("isSolid", &KXColor::isQuorSolid, &KXColor::setSolid);
    c.property("isCacheEnabled", &KXColor::isQuorCacheEnabled, &KXColor::setQuorCacheEnabled);
    // The kind is stored by name. A value that is not text leaves the present kind alone.
    c.key<KXColor>(
        "kindAsString",
        [](const KXColor& color) {
            std::optional<std::string> name = color.kindAsString();
            return name ? Value(*name) : Value();
        },
        [](KXColor& color, const Value& name) {
            if (name.isString()) color.setKindAsString(name.asString());
        });
    c.key<KXColor>(
        "startColor", [](const KXColor& color) { return Ref<Color>(color.startColor()); },
        [](KXColor& color, Ref<Color> value) { color.setStartColor(std::move(value)); });
    c.key<KXColor>(
        "endColor", [](const KXColor& color) { return Ref<Color>(color.endColor()); },
        [](KXColor& color, Ref<Color> value) { color.setEndColor(std::move(value)); });
    c.property("angle", &KXColor::quorAngle, &KXColor::setAngle);
    // Both coordinates share one setter, so each of the two centre keys writes the other
    // coordinate back as it stands.
    c.key<KXColor>(
        "centerX", [](const KXColor& color) { return color.quorCenterX(); },
        [](KXColor& color, float x) { color.setCenterXAndY(x, color.quorCenterY()); });
    c.key<KXColor>(
        "centerY", [](const KXColor& color) { return color.quorCenterY(); },
        [](KXColor& color, float y) { color.setCenterXAndY(color.quorCenterX(), y); });
    // The undoable setters, by name: the inverses recorded by the undo manager call them.
    c.method("setQuorClear:", &KXColor::setQuorClear);
    c.method("setQuorSolidColor:", &KXColor::setQuorSolidColor);
    c.method("setQuorStartColor:", &KXColor::setQuorStartColor);
    c.method("setQuorEndColor:", &KXColor::setQuorEndColor);
    c.method("setQuorKind:", &KXColor::setQuorKind);
    c.method("setQuorAngle:", &KXColor::setQuorAngle);
    c.method("setQuorCenterX:", &KXColor::setQuorCenterX);
    c.method("setQuorCenterX:andY:", &KXColor::setQuorCenterXAndY);
    c.method("quorSwapGradientColors", &KXColor::quorSwapGradientColors);
    c.method("setQuorCacheEnabled:", &KXColor::setQuorCacheEnabled);
})

namespace {

constexpr const char* kStartColorKey = "startColor";
constexpr const char* kEndColorKey = "endColor";
constexpr const char* kPatternValue = "pattern";
constexpr const char* kTextureChildName = "textureMediaRef";
constexpr const char* kTextureMediaName = "startColor_textureImage";

// Two null colours count as the same, a null and a colour do not. The pointer test comes first and
// also covers the case where both are null.
bool sameColor(const Color* a, const Color* b) { return a == b || (a && b && a->isEqual(b)); }

Ref<plat::ColorSpace> calibratedRGB() { return plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB); }

std::string formatFloat(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The leading number of a text (blanks skipped), 0 without one.
float floatValue(const std::string* text)
{
    if (!text) return 0;
    return std::strtof(text->c_str(), nullptr);
}

std::vector<std::string> splitAtCommas(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // After the last comma, find gives npos, and npos − start is still at least as long as the
        // rest, so substr takes all that is left. "1,,2" gives "1", "" and "2", and an empty text
        // gives one empty part.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// "r,g,b[,a]" as a calibrated colour; alpha 1 unless exactly four parts. Null with fewer than
// three parts.
Ref<Color> calibratedColorFromText(const std::string& text)
{
    std::vector<std::string> parts = splitAtCommas(text);
    if (parts.size() < 3) return {};
    // A part without a leading number becomes 0, so "0.5,x,1" gives 0.5, 0, 1 and alpha 1.
    double components[4] = { floatValue(&parts[0]), floatValue(&parts[1]), floatValue(&parts[2]),
        parts.size() == 4 ? floatValue(&parts[3]) : 1.0 };
    return Color::create(calibratedRGB(), components);
}

// A colour met in a stored dictionary: a colour (made by the storing layer), a stored colour,
// or the cross-platform entry of a multi-representation value.
Ref<Color> colorFromStoredValue(const Value& value)
{
    if (auto* color = value.asObject<Color>()) return Ref<Color>(color);
    if (!value.isDictionary()) return {};
    if (const Value* cross = value.asDictionary().find(EXCrossPlatformRepresentationKey))
        return colorWithExtraDictionary(*cross);
    return colorWithExtraDictionary(value);
}

} // namespace

Ref<Color> KXColor::defaultColor() { return Color::white(); }

// A kind without a name gives no value; the XML then carries no kind attribute.
std::optional<std::string> KXColor::kindAsString() const
{
    switch (kind_) {
    case KXColorKindAxial:
        return "Axial";
    case KXColorKindRadial:
        return "Radial";
    case KXColorKindRectangular:
        return "Rectangular";
    default:
        return std::nullopt;
    }
}

// An unknown name changes nothing. A known one goes through the undoable setter, so a real change
// is recorded and announced.
void KXColor::setKindAsString(const std::string& name)
{
    if (name == "Axial")
        setQuorKind(KXColorKindAxial);
    else if (name == "Radial")
        setQuorKind(KXColorKindRadial);
    else if (name == "Rectangular")
        setQuorKind(KXColorKindRectangular);
}

// MARK: Plain setters

void KXColor::gradientChanged()
{
    // With caching off the image is left alone, even though it may no longer match.
    // setQuorCacheEnabled makes up for this by discarding it when caching is switched on.
    if (isCacheEnabled_) discardCache();
}

void KXColor::setKind(int32_t kind)
{
    kind_ = kind;
    gradientChanged();
}

void KXColor::setAngle(float angle)
{
    angle_ = angle;
    gradientChanged();
}

void KXColor::setCenterXAndY(float x, float y)
{
    centerX_ = x;
    centerY_ = y;
    gradientChanged();
}

void KXColor::setStartColor(Ref<Color> color)
{
    // The old colour may still be in use by the caller (it may have come from quorStartColor).
    if (startColor_) plat::autoreleased(std::move(startColor_));
    startColor_ = std::move(color);
    // Solid means no end colour or two equal ones. With a red end, setting a red start makes the
    // filling solid, and setting a blue start afterwards makes it a gradient again.
    isSolid_ = !endColor_ || sameColor(endColor_.get(), startColor_.get());
    gradientChanged();
}

void KXColor::setEndColor(Ref<Color> color)
{
    if (endColor_) plat::autoreleased(std::move(endColor_));
    endColor_ = std::move(color);
    isSolid_ = !endColor_ || sameColor(endColor_.get(), startColor_.get());
    gradientChanged();
}

void KXColor::swapGradientColors()
{
    // A solid filling may have no end colour, and swapping would then leave it without a start
    // colour.
    if (isSolid_) return;
    std::swap(startColor_, endColor_);
    gradientChanged();
}

void KXColor::setQuorCacheEnabled(bool flag)
{
    // The early return matters: switching on a cache that is already on must not throw its image
    // away.
    if (flag == isCacheEnabled_) return;
    isCacheEnabled_ = flag;
    if (flag) discardCache();
}

// MARK: Undoable setters

bool KXColor::isFloatUnchanged(float oldValue, float newValue)
{
    // The tolerance is relative to the size of the values. The undoable angle and centre setters
    // use it, so a tiny difference creates no undo step and no change notice.
    return KXWithinRelativeTolerance<double>(oldValue, newValue, 0.0005);
}

// Records the call that brings back the present state, so callers must pass the old values and
// call this before they change a field. Without an undo manager nothing is recorded and the change
// still goes ahead.
void KXColor::registerUndo(const char* selector, std::vector<Value> arguments)
{
    plat::UndoManager* undo = undoManager();
    if (!undo) return;
    // Calls performed on the recorder are stored for a later undo instead of being run now.
    plat::Object* recorder = undo->prepareWithInvocationTarget(this);
    plat::Sel sel(selector);
    // The default case reads exactly two arguments, so a selector with three would need a case of
    // its own.
    switch (arguments.size()) {
    case 0:
        recorder->perform(sel);
        break;
    case 1:
        recorder->perform(sel, arguments[0]);
        break;
    default:
        recorder->perform(sel, arguments[0], arguments[1]);
        break;
    }
    // Named after the registration: the step's group is open only from then on.
    undo->setActionName(KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "Change Filling", "", "UndoManager"));
}

// The steps here are shared by the undoable setters: compare, record the old value, change,
// announce. The recorded inverse is the same method, so running it during an undo records the
// matching redo.
void KXColor::setQuorClear(bool flag)
{
    if (flag == isClear_) return;
    registerUndo("setQuorClear:", { Value(isClear_) });
    setClear(flag);
    postDidChange();
}

void KXColor::setQuorSolidColor(Ref<Color> color)
{
    // Asking a gradient for a solid colour changes it even when the start colour stays.
    if (isSolid_ && sameColor(startColor_.get(), color.get())) return;
    // A gradient's end colour is restored too (registered first, so undone after the start).
    if (!isSolid_) registerUndo("setQuorEndColor:", { Value(endColor_) });
    // For a red to blue gradient made solid green, the steps recorded are end blue, then solid
    // red. Undo runs them backwards: solid red first, then end blue, which turns the filling into
    // the gradient again.
    registerUndo("setQuorSolidColor:", { Value(startColor_) });
    // With the end colour gone, both plain setters derive the solid flag as true, so it needs no
    // setting here.
    setEndColor(nullptr);
    setStartColor(std::move(color));
    postDidChange();
}

void KXColor::setQuorStartColor(Ref<Color> color)
{
    if (sameColor(startColor_.get(), color.get())) return;
    registerUndo("setQuorStartColor:", { Value(startColor_) });
    setStartColor(std::move(color));
    postDidChange();
}

// This can also switch between the two forms: a different end colour turns a solid filling into a
// gradient, and null turns a gradient into a solid filling.
void KXColor::setQuorEndColor(Ref<Color> color)
{
    if (sameColor(endColor_.get(), color.get())) return;
    registerUndo("setQuorEndColor:", { Value(endColor_) });
    setEndColor(std::move(color));
    postDidChange();
}

void KXColor::setQuorKind(int32_t kind)
{
    if (kind == kind_) return;
    registerUndo("setQuorKind:", { Value(kind_) });
    setKind(kind);
    postDidChange();
}

void KXColor::setQuorAngle(float angle)
{
    if (isFloatUnchanged(angle_, angle)) return;
    registerUndo("setQuorAngle:", { Value(angle_) });
    setAngle(angle);
    postDidChange();
}

void KXColor::setQuorCenterXAndY(float x, float y)
{
    // The call is skipped only if both coordinates are unchanged. They are recorded as a pair, so
    // one undo step restores the whole centre.
    if (isFloatUnchanged(centerX_, x) && isFloatUnchanged(centerY_, y)) return;
    registerUndo("setQuorCenterX:andY:", { Value(centerX_), Value(centerY_) });
    setCenterXAndY(x, y);
    postDidChange();
}

void KXColor::quorSwapGradientColors()
{
    if (isSolid_ || sameColor(startColor_.get(), endColor_.get())) return;
    // A swap is its own inverse, so the recorded call needs no old values.
    registerUndo("quorSwapGradientColors", {});
    swapGradientColors();
    postDidChange();
}

// MARK: Drawing

void KXColor::quorDrawInRectOfBounds(plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds)
{
    if (isQuorGradient()) {
        drawGradientInContext(context, rect, bounds);
        return;
    }
    Ref<Color> color = quorStartColor();
    // The blend mode and fill colour set here must not leak into later drawing, and a blend mode
    // left by earlier drawing must not affect this fill.
    context.saveGState();
    context.setBlendMode(plat::BlendMode::Normal);
    context.setFillColorWithColor(color.get());
    context.fillRect(rect);
    context.restoreGState();
}

// MARK: Comparison and copying

size_t KXColor::hash() const
{
    // The end colour counts for gradients only, in step with isEqual, which ignores it for solid
    // fillings; equal fillings must have equal hashes. Angle, centre and kind are left out, which
    // can only cause extra collisions.
    size_t h = KXGraphics::hash() + quorStartColor()->hash();
    if (!isSolid_) h += quorEndColor()->hash();
    return h;
}

bool KXColor::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    if (!KXGraphics::isEqual(other)) return false;
    auto* o = static_cast<const KXColor*>(other);
    if (o->isClear_ != isClear_ || o->isSolid_ != isSolid_) return false;
    if (!sameColor(o->quorStartColor().get(), quorStartColor().get())) return false;
    // Gradient settings left over in a solid filling do not count, so two solid fillings that
    // differ only in their angle are equal.
    if (isSolid_) return true;
    // Angle and centre must match exactly here, without the tolerance of the undoable setters.
    return sameColor(o->quorEndColor().get(), quorEndColor().get()) && o->angle_ == angle_ && o->centerX_ == centerX_
        && o->centerY_ == centerY_ && o->kind_ == kind_;
}

plat::Ref<plat::Object> KXColor::copyObject() const
{
    Ref<KXColor> copy = plat::staticCast<KXColor>(KXGraphics::copyObject());
    if (!copy) return nullptr;
    copy->setClear(isClear_);
    copy->setSolid(isSolid_);
    copy->setKind(kind_);
    copy->setQuorCacheEnabled(isCacheEnabled_);
    copy->setCacheImage(cache_);
    copy->setAngle(angle_);
    copy->setCenterXAndY(centerX_, centerY_);
    // The copy shares the colour objects. Each of these two setters derives the solid flag again,
    // so its final value comes from the pair once the end colour is in place.
    copy->setStartColor(startColor_);
    copy->setEndColor(endColor_);
    return copy;
}

// MARK: Storing

std::vector<std::string> KXColor::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXGraphics::keysForExtraStoringWithCodingContext(context);
    // Copying takes all eight keys whatever the state, so a solid filling keeps its unused
    // gradient settings. The colours go under their plain keys here, not under the
    // multi-representation ones.
    if (context && context->codingOperation() == KXCopyingCodingOperation) {
        keys.insert(keys.end(),
            { "isSolid", "kindAsString", "isCacheEnabled", kStartColorKey, kEndColorKey, "angle", "centerX",
                "centerY" });
        return keys;
    }
    keys.push_back("isSolid");
    // For a solid filling, the flag and the start colour are all this class adds to the base keys.
    if (isSolid_) {
        keys.push_back(extraKeyForMultiRepresentations(kStartColorKey));
        return keys;
    }
    keys.insert(keys.end(),
        { "kindAsString", "isCacheEnabled", extraKeyForMultiRepresentations(kStartColorKey),
            extraKeyForMultiRepresentations(kEndColorKey) });
    // An axial gradient is drawn from the angle and centerX, a radial one from the centre point
    // without the angle, so each stores just what it uses.
    if (kind_ == KXColorKindAxial)
        keys.insert(keys.end(), { "angle", "centerX" });
    else if (kind_ == KXColorKindRadial)
        keys.insert(keys.end(), { "centerX", "centerY" });
    return keys;
}

std::vector<std::string> KXColor::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    // The two colours are not listed: setExtraValueForUndefinedKey takes them, because their
    // stored values must first be turned into colours.
    return { "isSolid", "kindAsString", "isCacheEnabled", "angle", "centerX", "centerY" };
}

// Returns true only for the two colour keys. A value that cannot be read as a colour still counts
// as handled and sets null, which for the end colour makes the filling solid.
bool KXColor::setExtraValueForUndefinedKey(const Value& value, const std::string& key)
{
    if (key == kStartColorKey) {
        setStartColor(colorFromStoredValue(value));
        return true;
    }
    if (key == kEndColorKey) {
        setEndColor(colorFromStoredValue(value));
        return true;
    }
    return false;
}

// MARK: Exchange XML

KXXMLElement KXColor::xmlElementRepresentationInContext(const KXColorXMLContext* context) const
{
    plat::AutoreleasePool pool;
    KXXMLElement element;
    element.name = xmlElementName();
    // The gradient attributes are left out for a solid filling. They are rounded to two decimals,
    // so an angle of 33.333 is written as 33.33 and does not come back exactly.
    if (!isSolid_) {
        if (std::optional<std::string> kind = kindAsString()) element.setAttribute("quorKind", *kind);
        element.setAttribute("angle", formatFloat("%.2f", angle_));
        element.setAttribute("centerX", formatFloat("%.2f", centerX_));
        element.setAttribute("centerY", formatFloat("%.2f", centerY_));
    }
    auto writeColor = [&](const char* attribute, const Color& color) {
        if (color.pattern() || (color.colorSpace() && color.colorSpace()->model() == plat::ColorSpaceModel::Pattern)) {
            // A texture travels as a media item of the export; without one there is nothing to
            // refer to, and the colour is left out.
            Ref<plat::Image> image = KXPatternImageOfColor(&color);
            if (!image || !context || !context->addTextureMedia) return;
            std::string uid = context->addTextureMedia(*image, kTextureMediaName);
            if (uid.empty()) return;
            // The attribute only says that there is a texture; the child element carries the id by
            // which the import finds the image.
            element.setAttribute(attribute, kPatternValue);
            KXXMLElement reference;
            reference.name = kTextureChildName;
            reference.setAttribute("refId", uid);
            element.children.push_back(std::move(reference));
            return;
        }
        // Opaque black is written when the colour cannot be converted to four calibrated
        // components.
        double rgba[4] = { 0, 0, 0, 1 };
        if (Ref<Color> calibrated = color.convertedTo(calibratedRGB());
            calibrated && calibrated->numberOfComponents() == 4)
            for (size_t i = 0; i < 4; ++i) rgba[i] = calibrated->components()[i];
        std::string text;
        for (size_t i = 0; i < 4; ++i) {
            if (i) text += ',';
            // Calibrated opaque red becomes "1.00000000,0.00000000,0.00000000,1.00000000", the
            // form that calibratedColorFromText reads.
            text += formatFloat("%.8f", rgba[i]);
        }
        element.setAttribute(attribute, text);
    };
    writeColor(kStartColorKey, *quorStartColor());
    if (!isSolid_) writeColor(kEndColorKey, *quorEndColor());
    return element;
}

void KXColor::importFromXMLElementRepresentationInContext(const KXXMLElement* element, const KXColorXMLContext* context)
{
    if (!element) return;
    plat::AutoreleasePool pool;
    if (const std::string* start = element->attribute(kStartColorKey)) {
        Ref<Color> color;
        if (*start == kPatternValue) {
            const KXXMLElement* reference = element->firstChild(kTextureChildName);
            const std::string* refId = reference ? reference->attribute("refId") : nullptr;
            // A texture needs the child element, its id and a context that can look the id up. If
            // one of them is missing, the colour stays null.
            if (refId && context && context->textureImageForRefId)
                if (Ref<plat::Image> image = context->textureImageForRefId(*refId))
                    color = KXColorWithPatternImage(std::move(image));
        } else {
            color = calibratedColorFromText(*start);
        }
        // An unreadable colour or a texture that was not found leaves the present start colour in
        // place.
        if (color) setStartColor(std::move(color));
    }
    if (const std::string* end = element->attribute(kEndColorKey)) {
        // The presence of an end colour marks a gradient. If its text is readable, setEndColor
        // derives the flag again, so an end equal to the start makes the filling solid after all.
        setSolid(false);
        if (Ref<Color> color = calibratedColorFromText(*end)) setEndColor(std::move(color));
        // A missing attribute reads as 0, so the angle and centre are replaced even when the
        // element does not give them. The kind, in contrast, stays as it is without a known name.
        setQuorAngle(floatValue(element->attribute("angle")));
        setQuorCenterXAndY(floatValue(element->attribute("centerX")), floatValue(element->attribute("centerY")));
        if (const std::string* kind = element->attribute("quorKind")) setKindAsString(*kind);
    }
}

std::string KXColor::description() const
{
    if (isSolid_) return plat::format("KXColor solid %@", { Value(quorStartColor()) });
    // A kind without a name is shown as "?".
    return plat::format("KXColor %@ from %@ to %@, angle %g, center (%g, %g)",
        { Value(kindAsString().value_or("?")), Value(quorStartColor()), Value(quorEndColor()), angle_, centerX_,
            centerY_ });
}
