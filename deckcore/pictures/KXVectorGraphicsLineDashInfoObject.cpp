/*
 * Turns a stored description into a path that carries dash lengths, reads that path back as text,
 * and strokes a sample of it into a small bitmap. The path is made on first request and then kept,
 * while the text is worked out again on each call, and both equality and hashing rest on it.
 * Replacing the path drops the bitmap, so the next request draws the new pattern.
 */
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObject.h"

#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObjectProvider.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Path.h"

#include <cmath>
#include <functional>

QUOR_DEFINE_CLASS(KXVectorGraphicsLineDashInfoObject, "KXVectorGraphicsLineDashInfoObject", [](plat::Class& c) {
    using E = KXVectorGraphicsLineDashInfoObject;
    c.setFactory([]() -> plat::Object* { return new E(); });
    c.key<E>(
        "path", [](const E& e) { return plat::Value(plat::Ref<plat::Object>(const_cast<E&>(e).path())); },
        [](E& e, const plat::Value& v) {
            // A value from which no path can be made leaves the present path in place.
            if (plat::Ref<plat::BezierPath> path = pathWithDescription(v)) e.setPath(path.get());
        });
})

plat::Ref<KXVectorGraphicsLineDashInfoObject> KXVectorGraphicsLineDashInfoObject::initWithLineDashString(
    const std::string& dashString)
{
    // The lengths are written before registration because entries are compared by dash string, so
    // an entry registered too early would be matched without its pattern.
    auto entry = plat::make<KXVectorGraphicsLineDashInfoObject>(std::nullopt, plat::Value());
    setExtraLineDashString(*entry->path(), &dashString);
    return plat::objectCast<KXVectorGraphicsLineDashInfoObject>(entry->registeredInProvider());
}

const plat::Class& KXVectorGraphicsLineDashInfoObject::providerClass() const
{
    return KXVectorGraphicsLineDashInfoObjectProvider::classObject();
}

std::string KXVectorGraphicsLineDashInfoObject::lineDashString() { return extraLineDashString(*path()); }

plat::BezierPath* KXVectorGraphicsLineDashInfoObject::path()
{
    if (!path_) {
        path_ = pathWithDescription(info());
        // A description that gives no path is replaced by a new path, which is kept so that the
        // description is not parsed again.
        if (!path_) path_ = plat::BezierPath::bezierPath();
    }
    return path_.get();
}

void KXVectorGraphicsLineDashInfoObject::setPath(plat::BezierPath* path)
{
    // The entry keeps a copy, so later edits to the caller's path cannot change the pattern behind
    // the kept image. After null, the next `path()` call builds from `info()` again.
    path_ = path ? plat::objectCast<plat::BezierPath>(path->copyObject()) : nullptr;
    image_ = nullptr;
}

plat::Image* KXVectorGraphicsLineDashInfoObject::image()
{
    if (image_) return image_.get();
    constexpr size_t width = 120, height = 12;
    auto context = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    // Nothing is kept on failure, so a later call tries again.
    if (!context) return nullptr;
    const plat::BezierPath& sample = *path();
    // A sample without two elements or without width shows nothing.
    if (sample.elementCount() >= 2 && sample.bounds().size.width != 0) {
        // The origin moves to (2, 6), since floor(12 / 2) = 6, so a sample lying along y = 0 runs
        // through the middle of the bitmap.
        context->translateCTM(2, std::floor(height / 2.0));
        auto graphicsPath = plat::MutablePath::create();
        sample.addToGraphicsPath(*graphicsPath);
        context->setStrokeStyle(sample.strokeStyle());
        context->addPath(*graphicsPath);
        context->strokePath();
    }
    image_ = context->createImage();
    return image_.get();
}

bool KXVectorGraphicsLineDashInfoObject::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* entry = plat::objectCast<const KXVectorGraphicsLineDashInfoObject>(other);
    if (!entry) return false;
    // The casts are needed because reading the dash string may create the path on first use.
    auto* self = const_cast<KXVectorGraphicsLineDashInfoObject*>(this);
    return self->lineDashString() == const_cast<KXVectorGraphicsLineDashInfoObject*>(entry)->lineDashString();
}

size_t KXVectorGraphicsLineDashInfoObject::hash() const
{
    // Hashes the same text that `isEqual` compares, so equal entries get equal hashes; changing
    // the pattern therefore changes the hash.
    return std::hash<std::string>()(const_cast<KXVectorGraphicsLineDashInfoObject*>(this)->lineDashString());
}

std::vector<std::string> KXVectorGraphicsLineDashInfoObject::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    return { "title", "path" };
}
