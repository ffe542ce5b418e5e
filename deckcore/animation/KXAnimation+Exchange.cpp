// The exchange element "animation": the path as timed points, and the behaviour, loop, playback,
// layer and transparency settings.
//
// The exchange form measures y downward from the top of the card. Reading keeps a point only when
// both coordinates and its time are finite numbers and the time does not fall below the previous
// kept one (the key frames stay ordered); numbers that are not finite read as missing, so the
// setters give their defaults. An element without any kept point gives no path.
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/Format.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

namespace {

// Both directions mirror y about this height when the context leads to no stack or the stack's
// height is not finite. As reading and writing fall back to the same value, y survives a round
// trip without a stack: 100 is written as 380 and read back as 100.
constexpr double DefaultCardHeight = 480;

// The one colour space for both directions: export converts into it and import builds its colour
// in it, so the three written components keep their meaning. Changing it for one side only would
// shift colours.
plat::Ref<plat::ColorSpace> calibratedRGB()
{
    return plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB);
}

std::string formattedInt(int32_t value) { return std::to_string(value); }

const char* boolText(bool flag) { return flag ? "1" : "0"; }

// A finite number read from text; nothing for no number, NaN or an infinity.
std::optional<double> finiteNumber(const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    // strtod leaves end at start when it finds no number. It also accepts "nan" and "inf" and
    // turns an overflow into an infinity, hence the second test. Text after the number is ignored,
    // so "12abc" reads as 12.
    if (end == start || !std::isfinite(value)) return std::nullopt;
    return value;
}

double cardHeight(const KXStack* stack)
{
    if (!stack) return DefaultCardHeight;
    const double height = const_cast<KXStack*>(stack)->quorCardSize().height;
    // Only NaN and infinities are replaced; a zero or negative height passes through and is used
    // for mirroring as it is.
    return std::isfinite(height) ? height : DefaultCardHeight;
}

double exportCardHeight(plat::Object* context)
{
    auto* exporting = plat::objectCast<KXiPadExportContext>(context);
    KXStackDocument* document = exporting ? exporting->document() : nullptr;
    // Each missing link, be it the export context, its document or the document's stack, ends as a
    // null stack, which cardHeight turns into the default height.
    return cardHeight(document ? document->stack() : nullptr);
}

double importCardHeight(plat::Object* context)
{
    auto* importing = plat::objectCast<KXExchangeImportContext>(context);
    return cardHeight(importing ? importing->stack() : nullptr);
}

// What the reader takes from one element; a missing element reads as one without attributes.
class Reader {
public:
    // The pointer is kept without ownership, so the element must outlive the reader. Null is
    // allowed and makes every lookup come back empty, which spares the importer a test per
    // section.
    explicit Reader(const KXXMLElement* element)
        : element_(element)
    {
    }

    // Null means that the element or the attribute is missing; an attribute that is present but
    // empty still gives a string.
    const std::string* text(const char* key) const { return element_ ? element_->attribute(key) : nullptr; }
    bool boolean(const char* key) const
    {
        const std::string* value = text(key);
        return value && quorBoolValue(*value);
    }
    // 0 when missing; NaN when present but not a finite number (so the setters give their defaults).
    double number(const char* key) const
    {
        const std::string* value = text(key);
        if (!value) return 0;
        return finiteNumber(*value).value_or(std::numeric_limits<double>::quiet_NaN());
    }
    // 0 when missing or not a finite number; clamped to the integers.
    int32_t integer(const char* key) const
    {
        const std::string* value = text(key);
        const double n = value ? finiteNumber(*value).value_or(0) : 0;
        constexpr double low = std::numeric_limits<int32_t>::min(), high = std::numeric_limits<int32_t>::max();
        // Clamping comes before the cast because converting a double outside the int32_t range is
        // undefined. Both limits are exact as doubles. So 3000000000 becomes 2147483647, and -2.9
        // is cut towards zero to -2.
        return int32_t(std::trunc(std::clamp(n, low, high)));
    }
    std::string string(const char* key) const
    {
        const std::string* value = text(key);
        return value ? *value : std::string();
    }

private:
    const KXXMLElement* element_;
};

// Comma-separated parts of a text.
std::vector<std::string> parts(const std::string& text)
{
    std::vector<std::string> list;
    size_t from = 0;
    while (true) {
        const size_t comma = text.find(',', from);
        // The text after the last comma is pushed before the loop ends, so the list always has at
        // least one part. Empty parts are kept: "1,,2" gives three and "1," gives two, the last
        // one empty.
        list.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return list;
}

// In these four tables the position is the stored number and the text is its exchange name, so
// "seconds" stands for 3. Reordering or inserting entries changes the meaning of stored values as
// well as of written files.
const std::array<const char*, 5> LoopModes { "none", "forever", "pathRepeats", "seconds", "frameRepeats" };
const std::array<const char*, 3> SpeedModes { "multiplier", "clampDuration", "timesPerSecond" };
const std::array<const char*, 3> Layers { "bottom", "dontcare", "top" };
// Not interchangeable with Layers: "top" is 1 here but 2 there.
const std::array<const char*, 3> AbsoluteLayers { "bottom", "top", "starter" };

template <size_t N> std::string stringFor(const std::array<const char*, N>& table, int32_t value, int32_t fallback)
{
    // The sign is tested before the cast to size_t, as a negative value would otherwise become a
    // huge index. The fallback itself is not checked and must lie within the table. For example,
    // loop mode 7 with fallback 0 gives "none".
    return table[size_t(value >= 0 && size_t(value) < N ? value : fallback)];
}

template <size_t N> int32_t valueFor(const std::array<const char*, N>& table, const std::string& text, int32_t fallback)
{
    // The comparison is exact, including case, so "Top" matches nothing and gives the fallback, as
    // does the empty text that Reader::string returns for a missing attribute.
    for (size_t i = 0; i < N; ++i)
        if (text == table[i]) return int32_t(i);
    return fallback;
}

} // namespace

// Uses the same fallback as its reading counterpart, so an unknown mode is written as "none" and
// reads back as 0. The other pairs below follow the same rule with their own fallback.
std::string KXAnimation::XMLAnimationLoopModeStingForLoopMode(int32_t mode) { return stringFor(LoopModes, mode, 0); }
int32_t KXAnimation::animationLoopModeFromXMLLoopModeString(const std::string& text)
{
    return valueFor(LoopModes, text, 0);
}
std::string KXAnimation::XMLAnimationSpeedModeStringForSpeedMode(int32_t mode)
{
    return stringFor(SpeedModes, mode, 0);
}
int32_t KXAnimation::animationSpeedModeFromXMLSpeedModeString(const std::string& text)
{
    return valueFor(SpeedModes, text, 0);
}
// The fallback is the middle entry, "dontcare", not the first one.
std::string KXAnimation::XMLAnimationLayerStringForLayer(int32_t layer) { return stringFor(Layers, layer, 1); }
int32_t KXAnimation::animationLayerFromXMLAnimationLayerString(const std::string& text)
{
    return valueFor(Layers, text, 1);
}
// Here the fallback is the last entry, "starter".
std::string KXAnimation::XMLAnimationLayerStringForAbsoluteLayer(int32_t layer)
{
    return stringFor(AbsoluteLayers, layer, 2);
}
int32_t KXAnimation::animationAbsoluteLayerFromXMLAnimationAbsoluteLayerString(const std::string& text)
{
    return valueFor(AbsoluteLayers, text, 2);
}

KXXMLElement KXAnimation::XMLElementRepresentationInContext(plat::Object* context) const
{
    const double height = exportCardHeight(context);
    KXAnimationOptions* o = options_.get();
    KXXMLElement element { XMLElementName(), {}, {} };

    KXXMLElement path { "path", {}, {} };
    // Only the positions at the key frame times are written. The shape of the path between them is
    // lost, since import joins the points with straight lines.
    for (double time : structure_->pathKeyFrames()) {
        const plat::Point point = pathPointAtTime(time);
        KXXMLElement pathPoint { "pathPoint", {}, {} };
        // With a card height of 480, the point (12.5, 100) is written as "12.5,380.0". Coordinates
        // are rounded to a tenth, so a round trip can move a point slightly.
        pathPoint.setAttribute(
            "point", plat::format("%.1f", { point.x }) + "," + plat::format("%.1f", { height - point.y }));
        // Two very close times can round to the same text. Import still keeps both points, because
        // it drops only times that fall.
        pathPoint.setAttribute("timestamp", plat::format("%.8f", { time }));
        path.children.push_back(std::move(pathPoint));
    }
    // Added even when there are no key frames, so the written element always has a "path" child,
    // possibly an empty one.
    element.children.push_back(std::move(path));

    KXXMLElement behavior { "behavior", {}, {} };
    behavior.setAttribute("useClones", boolText(o->useClones()));
    behavior.setAttribute("hideFirstFrame", boolText(o->hideOnFirstFrame()));
    behavior.setAttribute("hideLastFrame", boolText(o->hideOnLastFrame()));
    behavior.setAttribute("dontEraseGoing", boolText(o->dontEraseGoing()));
    behavior.setAttribute("dontEraseReturning", boolText(o->dontEraseReturning()));
    behavior.setAttribute("horizontalFlipAtStart", boolText(o->horizontalFlipAtStart()));
    behavior.setAttribute("horizontalFlipAtFinish", boolText(o->horizontalFlipAtFinish()));
    behavior.setAttribute("verticalFlipAtStart", boolText(o->verticalFlipAtStart()));
    behavior.setAttribute("verticalFlipAtFinish", boolText(o->verticalFlipAtFinish()));
    behavior.setAttribute("playMovie", boolText(o->playMovie()));
    behavior.setAttribute("movieSpeed", plat::format("%.2f", { o->movieSpeed() }));
    element.children.push_back(std::move(behavior));

    KXXMLElement loop { "loop", {}, {} };
    loop.setAttribute("mode", XMLAnimationLoopModeStingForLoopMode(o->loopMode()));
    loop.setAttribute("pathRepeats", formattedInt(o->loopPathRepeats()));
    loop.setAttribute("frameRepeats", formattedInt(o->loopFrameRepeats()));
    loop.setAttribute("seconds", plat::format("%.1f", { o->loopSeconds() }));
    element.children.push_back(std::move(loop));

    KXXMLElement playback { "playback", {}, {} };
    // Any direction other than 1 is written as "forward", which import turns into 0.
    playback.setAttribute("direction", o->playbackDirection() == 1 ? "backward" : "forward");
    playback.setAttribute("backAndForth", boolText(o->playBackAndForth()));
    playback.setAttribute("matchToMovement", boolText(o->matchToMovement()));
    playback.setAttribute("timesPerSecond", formattedInt(timesPerSecond()));
    playback.setAttribute("speedMode", XMLAnimationSpeedModeStringForSpeedMode(o->speedMode()));
    playback.setAttribute("speedMultiplier", plat::format("%.8f", { double(o->speedMultiplier()) }));
    playback.setAttribute("clampedDuration", plat::format("%.8f", { o->clampedDuration() }));
    element.children.push_back(std::move(playback));

    KXXMLElement layer { "layer", {}, {} };
    layer.setAttribute("animations", XMLAnimationLayerStringForLayer(o->layer()));
    layer.setAttribute("going", XMLAnimationLayerStringForAbsoluteLayer(o->goingAbsoluteLayer()));
    layer.setAttribute("returning", XMLAnimationLayerStringForAbsoluteLayer(o->returningAbsoluteLayer()));
    element.children.push_back(std::move(layer));

    KXXMLElement transparency { "transparency", {}, {} };
    transparency.setAttribute("enabled", boolText(usesTransparentColor()));
    transparency.setAttribute("hueTolerance", plat::format("%.2f", { transparentColorHueTolerance() }));
    transparency.setAttribute("chromaTolerance", plat::format("%.2f", { transparentColorChromaTolerance() }));
    transparency.setAttribute("lightnessTolerance", plat::format("%.2f", { transparentColorLightnessTolerance() }));
    // Black is written when there is no colour or the conversion gives none. The size test in the
    // loop leaves the remaining components at 0 if the converted colour has fewer than three.
    // Alpha is not written.
    double rgb[3] = { 0, 0, 0 };
    if (plat::Color* color = transparentColor())
        if (plat::Ref<plat::Color> calibrated = color->convertedTo(calibratedRGB()))
            for (size_t i = 0; i < 3 && i < calibrated->components().size(); ++i) rgb[i] = calibrated->components()[i];
    transparency.setAttribute("color",
        plat::format("%.8f", { rgb[0] }) + "," + plat::format("%.8f", { rgb[1] }) + ","
            + plat::format("%.8f", { rgb[2] }));
    element.children.push_back(std::move(transparency));
    return element;
}

// Overwrites the settings in place rather than merging: a missing section is read as one without
// attributes and its setters are still called, so earlier values are not deliberately kept.
void KXAnimation::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    // Holds a reference for the whole call, so the object stays alive even if something triggered
    // by a setter releases the last other one.
    plat::Ref<KXAnimation> keep(this);
    const double height = importCardHeight(context);

    // 1. The path: straight lines through the kept points, their times the key frames.
    plat::Ref<plat::BezierPath> path;
    std::vector<double> keyFrames;
    if (const KXXMLElement* pathElement = element.firstChild("path")) {
        for (const KXXMLElement& child : pathElement->children) {
            // The child's name is not checked; any child of "path" with both attributes counts as
            // a point.
            const std::string* point = child.attribute("point");
            const std::string* timestamp = child.attribute("timestamp");
            if (!point || !timestamp) continue;
            const std::vector<std::string> xy = parts(*point);
            // Parts after the second are ignored, so "10,20,30" is read as x 10 and y 20.
            if (xy.size() < 2) continue;
            const std::optional<double> x = finiteNumber(xy[0]), y = finiteNumber(xy[1]), t = finiteNumber(*timestamp);
            // The mirrored y is tested as well, since subtracting two huge finite numbers can
            // still overflow.
            if (!x || !y || !t || !std::isfinite(height - *y)) continue;
            // Compares with the last kept time, not the last one read: times 0, 2, 1, 3 keep 0, 2
            // and 3. Equal times pass. One time that is far too high therefore drops all later
            // points below it.
            if (!keyFrames.empty() && *t < keyFrames.back()) continue;
            const plat::Point p { *x, height - *y };
            // The path is created at the first kept point, which starts it; each later one adds a
            // line. Every kept point also adds one time, so path points and key frames match one
            // to one.
            if (!path) {
                path = plat::make<plat::BezierPath>();
                path->moveToPoint(p);
            } else {
                path->lineToPoint(p);
            }
            keyFrames.push_back(*t);
        }
    }
    // Called even when no point was kept, then with a null path and an empty list.
    structure_->setPathKeyFrames(path.get(), std::move(keyFrames));

    // 2. Behaviour.
    const Reader behavior(element.firstChild("behavior"));
    options_->setUseClones(behavior.boolean("useClones"));
    options_->setHideOnFirstFrame(behavior.boolean("hideFirstFrame"));
    options_->setHideOnLastFrame(behavior.boolean("hideLastFrame"));
    options_->setDontEraseGoing(behavior.boolean("dontEraseGoing"));
    options_->setDontEraseReturning(behavior.boolean("dontEraseReturning"));
    options_->setHorizontalFlipAtStart(behavior.boolean("horizontalFlipAtStart"));
    options_->setHorizontalFlipAtFinish(behavior.boolean("horizontalFlipAtFinish"));
    options_->setVerticalFlipAtStart(behavior.boolean("verticalFlipAtStart"));
    options_->setVerticalFlipAtFinish(behavior.boolean("verticalFlipAtFinish"));
    options_->setPlayMovie(behavior.boolean("playMovie"));
    // A missing speed arrives as 0 and an unreadable one as NaN, so the setter has to deal with
    // both.
    options_->setMovieSpeed(behavior.number("movieSpeed"));

    // 3. Looping.
    const Reader loop(element.firstChild("loop"));
    options_->setLoopMode(animationLoopModeFromXMLLoopModeString(loop.string("mode")));
    options_->setLoopPathRepeats(loop.integer("pathRepeats"));
    options_->setLoopFrameRepeats(loop.integer("frameRepeats"));
    options_->setLoopSeconds(loop.number("seconds"));

    // 4. Playback.
    const Reader playback(element.firstChild("playback"));
    // Only the exact text "backward" selects 1; a missing or unknown direction plays forward.
    setPlaybackDirection(playback.string("direction") == "backward" ? 1 : 0);
    options_->setPlayBackAndForth(playback.boolean("backAndForth"));
    options_->setMatchToMovement(playback.boolean("matchToMovement"));
    options_->setTimesPerSecond(playback.integer("timesPerSecond"));
    options_->setSpeedMode(animationSpeedModeFromXMLSpeedModeString(playback.string("speedMode")));
    options_->setSpeedMultiplier(float(playback.number("speedMultiplier")));
    options_->setClampedDuration(playback.number("clampedDuration"));

    // 5. Layers.
    const Reader layer(element.firstChild("layer"));
    options_->setLayer(animationLayerFromXMLAnimationLayerString(layer.string("animations")));
    setGoingAbsoluteLayer(animationAbsoluteLayerFromXMLAnimationAbsoluteLayerString(layer.string("going")));
    setReturningAbsoluteLayer(animationAbsoluteLayerFromXMLAnimationAbsoluteLayerString(layer.string("returning")));

    // 6. Transparency: reaches the animated object's attributes, so only with an object.
    const Reader transparency(element.firstChild("transparency"));
    // Unlike the speeds and durations above, an unreadable tolerance is turned into 0 here, so NaN
    // never reaches the setters below.
    auto tolerance = [&](const char* key) {
        const double value = transparency.number(key);
        return std::isfinite(value) ? value : 0.0;
    };
    setUsesTransparentColor(transparency.boolean("enabled"));
    setTransparentColorHueTolerance(tolerance("hueTolerance"));
    setTransparentColorChromaTolerance(tolerance("chromaTolerance"));
    setTransparentColorLightnessTolerance(tolerance("lightnessTolerance"));
    // Starts as opaque black, which stays when the colour is missing or has fewer than three
    // parts. Alpha remains 1 because the exchange form carries none.
    double rgba[4] = { 0, 0, 0, 1 };
    if (const std::string* color = transparency.text("color")) {
        const std::vector<std::string> components = parts(*color);
        if (components.size() >= 3)
            for (size_t i = 0; i < 3; ++i) rgba[i] = finiteNumber(components[i]).value_or(0);
    }
    // Set even when transparency is disabled, so the colour is carried over regardless. The new
    // colour is held only by a temporary that ends with this statement.
    setTransparentColor(plat::Color::create(calibratedRGB(), rgba).get());
}
