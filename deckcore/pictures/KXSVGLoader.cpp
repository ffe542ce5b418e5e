/*
 * Builds one path from the elements recorded in an SVG file when it is first asked for, and hands
 * out that same path on later calls.
 */
#include "deckcore/pictures/KXSVGLoader.h"

#include "deckcore/pictures/KXSVGRepRecorder.h"
#include "deckcore/util/geometry/KXAffineTransform.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"

QUOR_DEFINE_CLASS(KXSVGLoader, "KXSVGLoader")

plat::Ref<KXSVGLoader> KXSVGLoader::initWithFile(const std::string& path)
{
    return initWithURL(KXURL::fileURLWithPath(path));
}

void KXSVGLoader::load()
{
    if (loaded_) return;
    // Set ahead of the early returns below, so a failed attempt also counts and bezierPath_ then
    // stays null.
    loaded_ = true;
    if (!url_ || !url_->isFileURL()) return;
    std::string path = url_->path();
    if (path.empty()) return;
    plat::Value representation = KXSVGRepRecorder::representationOfFile(path);
    if (representation.isNull()) return;
    auto bezierPath = plat::BezierPath::bezierPath();
    // Attributes that cannot be read entirely still give what SVG's error rules keep.
    setExtraSVGRep(*bezierPath, representation);
    // Must follow setExtraSVGRep, since the flip needs the finished bounds. Within bounds from y 0
    // to 10, a point at y 2 lands at 8.
    bezierPath->transformUsingAffineTransform(
        KXAffineTransform::quorYFlipInRect(bezierPath->bounds())->quorCGAffineTransform());
    bezierPath_ = std::move(bezierPath);
}

plat::BezierPath* KXSVGLoader::bezierPath()
{
    load();
    return bezierPath_.get();
}
