/*
 * Models the ending of a line by a scale, a catalogue entry and an older style number, and it is
 * the style number that decides whether an outline is built and whether it counts as filled. The
 * two Quor setters forward to the plain ones, which ignore an unchanged value and otherwise drop
 * the cache. The entry counts its owners, so a swap of entries and the destructor both have to
 * keep that count balanced. Undo and attribute observing come from the owner node and are null
 * without one.
 */
#include "deckcore/objects/KXVectorGraphicsLineEnding.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/objects/KXVectorGraphicsLineEndingInfoObjectProvider.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXVectorGraphicsLineEnding, "KXVectorGraphicsLineEnding", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXVectorGraphicsLineEnding(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXMutableVectorGraphicsLineEndingAttributes::protocol());
    c.property("endingStyle", &KXVectorGraphicsLineEnding::endingStyle, &KXVectorGraphicsLineEnding::setEndingStyle);
})

KXVectorGraphicsLineEnding::~KXVectorGraphicsLineEnding()
{
    // Balances the retainOwnerCount() made in setInfoObject(); without it the entry would go on
    // counting an owner that is gone.
    if (infoObject_) infoObject_->releaseOwnerCount();
}

plat::UndoManager* KXVectorGraphicsLineEnding::undoManager()
{
    KXNode* object = ownerObject();
    return object ? object->undoManager() : nullptr;
}

KXAttributeObserving* KXVectorGraphicsLineEnding::attributeObservingController()
{
    KXNode* object = ownerObject();
    return object ? object->attributeObservingController() : nullptr;
}

// The undoable setters, the catalogue entry and the placed outline come with the line endings;
// until then an ending draws the older stored form's two arrows.
void KXVectorGraphicsLineEnding::setQuorScale(int32_t scale) { setScale(scale); }
void KXVectorGraphicsLineEnding::setQuorInfoObject(KXVectorGraphicsLineEndingInfoObject* info) { setInfoObject(info); }

void KXVectorGraphicsLineEnding::setScale(int32_t scale)
{
    if (scale == scale_) return;
    scale_ = scale;
    invalidateCache();
}

void KXVectorGraphicsLineEnding::setInfoObject(KXVectorGraphicsLineEndingInfoObject* info)
{
    // Setting the same entry again stops here, so it is counted once for this ending however often
    // it is set.
    if (info == infoObject_.get()) return;
    // The old entry gives up its count before the assignment, which drops the only pointer to it
    // held here.
    if (infoObject_) infoObject_->releaseOwnerCount();
    infoObject_ = info;
    if (infoObject_) infoObject_->retainOwnerCount();
    invalidateCache();
}

std::optional<std::string> KXVectorGraphicsLineEnding::infoObjectKey() const
{
    // The name is asked of the provider of the entry itself; without an entry or a provider there
    // is no key.
    KXInfoObjectProvider* provider = infoObject_ ? infoObject_->sharedProvider() : nullptr;
    return provider ? provider->nameOfInfoObject(infoObject_.get()) : std::nullopt;
}

void KXVectorGraphicsLineEnding::setInfoObjectKey(const std::string& name)
{
    KXInfoObjectProvider* provider = KXVectorGraphicsLineEndingInfoObjectProvider::sharedProvider();
    // Without a provider, or with an object of another class under the name, null is passed on,
    // which clears the present entry and releases its count.
    setInfoObject(
        provider ? plat::objectCast<KXVectorGraphicsLineEndingInfoObject>(provider->namedObject(name)) : nullptr);
}

void KXVectorGraphicsLineEnding::setEndingStyle(int64_t style) { style_ = style; }

bool KXVectorGraphicsLineEnding::isFilled() const { return style_ != 0 && style_ != 1; }

plat::BezierPath* KXVectorGraphicsLineEnding::path() const { return infoObject_ ? infoObject_->path() : nullptr; }

plat::Ref<plat::BezierPath> KXVectorGraphicsLineEnding::pathAtPointAngleAdditionalScaleIsInverse(
    plat::Point point, double angle, double additionalScale, bool inverse)
{
    // Two arrows 6 × 6 points at scale 1 along the angle: style 1 outlined, any other filled.
    if (style_ == 0) return nullptr;
    // The tip lies on the point itself. With additionalScale 2, length is 12 and halfWidth 6, so
    // at angle 0 the point (10, 10) gets the corners (22, 16) and (22, 4). Inverse only swaps
    // these two corners: the same triangle, wound the other way.
    const double length = 6 * additionalScale, halfWidth = (inverse ? -3 : 3) * additionalScale;
    const double c = std::cos(angle), s = std::sin(angle);
    // Turns an offset from the tip by the angle, then moves it to the point: at 90 degrees, 6
    // along and 3 across become (-3, 6).
    auto at = [&](double along, double across) {
        return plat::Point { point.x + along * c - across * s, point.y + along * s + across * c };
    };
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint(point);
    path->lineToPoint(at(length, halfWidth));
    path->lineToPoint(at(length, -halfWidth));
    path->closePath();
    return path;
}

std::vector<std::string> KXVectorGraphicsLineEnding::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "endingStyle" };
}

std::vector<std::string> KXVectorGraphicsLineEnding::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    return { "endingStyle" };
}
