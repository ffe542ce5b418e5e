/*
 * Turns a catalogue description of a line ending into an outline, a fill flag and a small preview
 * image, each made on demand and then kept. The outline comes first: the flag, the preview and the
 * hash all run through path(), which reads the description once and settles the flag along the way
 * unless one was given. Both setters drop the kept preview, so the next request draws it again.
 * Equality and hash rest on the outline's text and the flag, so changing either on an entry
 * changes its hash.
 */
#include "deckcore/pictures/KXVectorGraphicsLineEndingInfoObject.h"

#include "deckcore/pictures/KXVectorGraphicsLineEndingInfoObjectProvider.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

#include <functional>
#include <numbers>

QUOR_DEFINE_CLASS(KXVectorGraphicsLineEndingInfoObject, "KXVectorGraphicsLineEndingInfoObject", [](plat::Class& c) {
    using E = KXVectorGraphicsLineEndingInfoObject;
    c.setFactory([]() -> plat::Object* { return new E(); });
    // Reading this key makes the outline if need be, so storing an entry writes the finished path
    // and not the description.
    c.key<E>(
        "path", [](const E& e) { return plat::Value(plat::Ref<plat::Object>(const_cast<E&>(e).path())); },
        [](E& e, const plat::Value& v) { e.setPath(pathWithDescription(v).get()); });
    c.key<E>(
        "isFilled", [](const E& e) { return plat::Value(e.isFilled()); },
        [](E& e, const plat::Value& v) { e.setIsFilled(v.asBool()); });
})

const plat::Class& KXVectorGraphicsLineEndingInfoObject::providerClass() const
{
    return KXVectorGraphicsLineEndingInfoObjectProvider::classObject();
}

plat::BezierPath* KXVectorGraphicsLineEndingInfoObject::path()
{
    // A description that gives no outline is remembered through pathMade_, so it is not parsed
    // again on each call.
    if (path_ || pathMade_) return path_.get();
    pathMade_ = true;
    const plat::Value description = info();
    path_ = pathWithDescription(description);
    // A flag set earlier through setIsFilled wins. Otherwise it is decided here, even when no
    // outline came out.
    if (!filledGiven_) {
        bool mixed = false;
        filled_ = isExtraSVGRepFilledIsMixed(description, &mixed);
    }
    if (!path_) return nullptr;
    // Along the positive x axis from the origin, centred on it vertically.
    path_->setLineWidth(2);
    path_->setWindingRule(plat::FillRule::EvenOdd);
    // An outline from y = 0 to y = 10 is shifted by -5 and then spans -5 to 5.
    const double height = path_->isEmpty() ? 0 : path_->bounds().size.height;
    path_->transformUsingAffineTransform(plat::transformMakeTranslation(0, -height / 2));
    return path_.get();
}

void KXVectorGraphicsLineEndingInfoObject::setPath(plat::BezierPath* path)
{
    // A given outline is kept as it comes, without the line width, winding rule or shift of a made
    // one. Null means no outline: since pathMade_ is set, path() will not turn to the description.
    path_ = path ? plat::objectCast<plat::BezierPath>(path->copyObject()) : nullptr;
    pathMade_ = true;
    image_ = nullptr;
}

bool KXVectorGraphicsLineEndingInfoObject::isFilled() const
{
    // The flag comes with the outline when it is made from the description.
    const_cast<KXVectorGraphicsLineEndingInfoObject*>(this)->path();
    return filled_;
}

void KXVectorGraphicsLineEndingInfoObject::setIsFilled(bool flag)
{
    filled_ = flag;
    filledGiven_ = true;
    image_ = nullptr;
}

plat::Image* KXVectorGraphicsLineEndingInfoObject::image()
{
    if (image_) return image_.get();
    constexpr size_t width = 60, height = 12;
    auto context = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) return nullptr;
    context->setInterpolationQuality(plat::InterpolationQuality::None);
    plat::BezierPath* outline = path();
    if (outline) {
        // The transforms below work on a copy; they would otherwise move the outline the entry
        // keeps.
        auto placed = plat::staticCast<plat::BezierPath>(outline->copyObject());
        const plat::Rect bounds = placed->elementCount() >= 2 ? placed->bounds() : plat::Rect {};
        plat::Point anchor { 2, 6 };
        // An ending without width or height cannot be scaled to the preview's height: it is
        // shown as it is.
        if (bounds.size.width != 0 && bounds.size.height != 0) {
            // An outline 6 wide and 4 high gets scale 2. The half turn about the origin lays it
            // from x = -12 to 0, and an anchor of 12 + 2 = 14 brings its far end to x = 2.
            // Vertically 8 / 2 + 2 = 6 is the middle of the image.
            const double scale = 8 / bounds.size.height;
            placed->transformUsingAffineTransform(plat::transformConcat(
                plat::transformMakeRotation(std::numbers::pi), plat::transformMakeScale(scale, scale)));
            const plat::Rect turned = placed->bounds();
            anchor = { turned.size.width + 2, turned.size.height / 2 + 2 };
        }
        placed->transformUsingAffineTransform(plat::transformMakeTranslation(anchor.x, anchor.y));
        auto graphicsPath = plat::MutablePath::create();
        placed->addToGraphicsPath(*graphicsPath);
        context->addPath(*graphicsPath);
        if (isFilled()) {
            if (placed->windingRule() == plat::FillRule::EvenOdd)
                context->eoFillPath();
            else
                context->fillPath();
        } else {
            context->saveGState();
            context->setStrokeStyle(placed->strokeStyle());
            context->strokePath();
            context->restoreGState();
        }
        // The line runs at mid-height from the ending's origin to the right edge of the image.
        const plat::Point shaft[2] = { { anchor.x, 6 }, { double(width), 6 } };
        context->strokeLineSegments(shaft);
    }
    image_ = context->createImage();
    return image_.get();
}

bool KXVectorGraphicsLineEndingInfoObject::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* entry = plat::objectCast<const KXVectorGraphicsLineEndingInfoObject>(other);
    if (!entry || entry->isFilled() != isFilled()) return false;
    plat::BezierPath* mine = const_cast<KXVectorGraphicsLineEndingInfoObject*>(this)->path();
    plat::BezierPath* theirs = const_cast<KXVectorGraphicsLineEndingInfoObject*>(entry)->path();
    if (!mine || !theirs) return !mine && !theirs;
    return extraPathString(*mine) == extraPathString(*theirs);
}

size_t KXVectorGraphicsLineEndingInfoObject::hash() const
{
    plat::BezierPath* outline = const_cast<KXVectorGraphicsLineEndingInfoObject*>(this)->path();
    // Built from the same text and flag that isEqual compares, so equal entries hash alike.
    // Without an outline the hash is 0 or 1.
    return (outline ? std::hash<std::string>()(extraPathString(*outline)) : 0) + (isFilled() ? 1 : 0);
}

std::vector<std::string> KXVectorGraphicsLineEndingInfoObject::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXInfoObject::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "path", "isFilled" });
    return keys;
}
