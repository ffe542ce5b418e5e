/*
 * Holds the catalogue entry and size of one line ending and places the entry's outline at a given
 * point and angle. The `quor` setters wrap the plain ones in an undo step and a pair of change
 * notices, both reached through the owning object; without that object they only set the value.
 * The plain setters keep the owner count right and drop the placed outline, so changes of entry or
 * size have to pass through them. Loading uses the plain setters as well and so leaves no undo
 * step.
 */
#include "deckcore/pictures/KXVectorGraphicsLineEnding.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/pictures/KXVectorGraphicsLineEndingInfoObjectProvider.h"
#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"

#include <numbers>

QUOR_DEFINE_CLASS(KXVectorGraphicsLineEnding, "KXVectorGraphicsLineEnding", [](plat::Class& c) {
    using E = KXVectorGraphicsLineEnding;
    c.setFactory([]() -> plat::Object* { return new E(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXMutableVectorGraphicsLineEndingAttributes::protocol());
    c.key<E>(
        "infoObject", [](const E& e) { return plat::Value(plat::Ref<plat::Object>(e.infoObject())); },
        [](E& e, const plat::Value& v) {
            // An object of another class casts to null and so clears the entry.
            e.setInfoObject(plat::objectCast<KXVectorGraphicsLineEndingInfoObject>(v.asObject()));
        });
    c.key<E>(
        "infoObjectKey",
        [](const E& e) {
            std::optional<std::string> key = e.infoObjectKey();
            return key ? plat::Value(*key) : plat::Value();
        },
        [](E& e, const plat::Value& v) { e.setInfoObjectKey(v.isString() ? v.asString() : std::string()); });
    c.key<E>(
        "scale", [](const E& e) { return plat::Value(int64_t(e.scale())); },
        [](E& e, const plat::Value& v) {
            // A stored scale beyond 32 bits is left alone rather than wrapped.
            const int64_t scale = v.asInt();
            if (scale >= INT32_MIN && scale <= INT32_MAX) e.setScale(int32_t(scale));
        });
    c.property("endingStyle", &E::endingStyle, &E::setEndingStyle);
})

namespace {
// The tolerance keeps small rounding differences in angle or position from rebuilding or moving
// the outline.
bool vectorGraphicsLineEndingFuzzyEqual(double a, double b) { return KXWithinRelativeTolerance(a, b, 0.0005); }
} // namespace

KXVectorGraphicsLineEnding::~KXVectorGraphicsLineEnding()
{
    // Balances the `retainOwnerCount` made in `setInfoObject`; dropping the reference alone would
    // leave the entry counted as in use.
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

void KXVectorGraphicsLineEnding::setQuorScale(int32_t scale)
{
    // An unchanged size leaves no undo step and sends no notices.
    if (scale == scale_) return;
    // Keeps the ending alive through the notices, and the undo block copies it so that the step
    // can still run later.
    plat::Ref<KXVectorGraphicsLineEnding> keep(this);
    // The inverse calls this same setter, which makes redo work: a change from 4 to 6 registers a
    // return to 4, and running that registers a return to 6.
    if (plat::UndoManager* undo = undoManager()) {
        // Registered before it is named: a name given while no group is open would be lost when
        // the registration opens the group of the event.
        undo->registerUndo(this, [keep, old = scale_] { keep->setQuorScale(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change Line Ending Size"));
    }
    // The object is looked up once and held, so both notices go to the same object even if an
    // observer lets go of it.
    plat::Ref<KXNode> object = ownerObject();
    const plat::Protocol* attribute = &KXVectorGraphicsLineEndingScaleAttribute::protocol();
    if (object) object->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    // The value changes between the two notices, so observers still read the old size in the first
    // and the new one in the second.
    setScale(scale);
    if (object) object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

void KXVectorGraphicsLineEnding::setQuorInfoObject(KXVectorGraphicsLineEndingInfoObject* info)
{
    // Compares identity, so a different entry object with equal content still counts as a change.
    if (info == infoObject_.get()) return;
    plat::Ref<KXVectorGraphicsLineEnding> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        // The captured reference keeps the replaced entry alive for undo, but adds nothing to its
        // owner count.
        undo->registerUndo(this, [keep, old = infoObject_] { keep->setQuorInfoObject(old.get()); });
        undo->setActionName(KXLocalizedUndoActionName("Change Line Ending"));
    }
    plat::Ref<KXNode> object = ownerObject();
    const plat::Protocol* attribute = &KXVectorGraphicsLineEndingsInfoObjectAttribute::protocol();
    if (object) object->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    setInfoObject(info);
    if (object) object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

void KXVectorGraphicsLineEnding::setScale(int32_t scale)
{
    if (scale == scale_) return;
    scale_ = scale;
    invalidateCache();
}

void KXVectorGraphicsLineEnding::setInfoObject(KXVectorGraphicsLineEndingInfoObject* info)
{
    // Returning early for the same entry avoids a release and retain that could bring its owner
    // count to zero for a moment.
    if (info == infoObject_.get()) return;
    // The old entry is released before the assignment, which may drop the last reference to it.
    if (infoObject_) infoObject_->releaseOwnerCount();
    infoObject_ = info;
    if (infoObject_) infoObject_->retainOwnerCount();
    invalidateCache();
}

std::optional<std::string> KXVectorGraphicsLineEnding::infoObjectKey() const
{
    KXInfoObjectProvider* provider = infoObject_ ? infoObject_->sharedProvider() : nullptr;
    return provider ? provider->nameOfInfoObject(infoObject_.get()) : std::nullopt;
}

void KXVectorGraphicsLineEnding::setInfoObjectKey(const std::string& name)
{
    KXInfoObjectProvider* provider = KXVectorGraphicsLineEndingInfoObjectProvider::sharedProvider();
    setInfoObject(
        provider ? plat::objectCast<KXVectorGraphicsLineEndingInfoObject>(provider->namedObject(name)) : nullptr);
}

// The raw number is kept just for `endingStyle()`; later changes of entry do not update it. A
// style of 3 gives the filled arrow, and 0 or a negative number clears the entry.
void KXVectorGraphicsLineEnding::setEndingStyle(int64_t style)
{
    // The form stored before the catalogue: 1 the open arrow, 2 and above the filled one.
    style_ = style;
    if (style == 1)
        setInfoObjectKey("OpenArrow");
    else if (style >= 2)
        setInfoObjectKey("FilledArrow");
    else
        setInfoObject(nullptr);
}

bool KXVectorGraphicsLineEnding::isFilled() const { return infoObject_ && infoObject_->isFilled(); }

plat::BezierPath* KXVectorGraphicsLineEnding::path() const { return infoObject_ ? infoObject_->path() : nullptr; }

plat::Ref<plat::BezierPath> KXVectorGraphicsLineEnding::pathAtPointAngleAdditionalScaleIsInverse(
    plat::Point point, double angle, double additionalScale, bool inverse)
{
    // The point is left out of this test because a move alone is handled below by shifting the
    // kept outline. Changes of size or entry need no test here, as their setters have already
    // dropped it.
    if (cachedPath_
        && (!vectorGraphicsLineEndingFuzzyEqual(additionalScale, additionalScale_) || inverse != inverse_
            || !vectorGraphicsLineEndingFuzzyEqual(angle, angle_)))
        cachedPath_ = nullptr;
    if (!cachedPath_) {
        plat::BezierPath* outline = path();
        if (outline) {
            // A copy is transformed, since the catalogue's own outline is shared by whatever else
            // uses the entry.
            cachedPath_ = plat::staticCast<plat::BezierPath>(outline->copyObject());
            const double scale = double(scale_);
            // The order matters: scaling and turning happen about the outline's origin, and only
            // then is it moved. With scale 4, angle 0 and point (10, 5), the outline point (1, 0)
            // becomes (4, 0), then (-4, 0) after the half turn, and ends at (6, 5).
            plat::AffineTransform placing
                = plat::transformConcat(plat::transformConcat(plat::transformMakeScale(scale, scale),
                                            plat::transformMakeRotation(angle + std::numbers::pi)),
                    plat::transformMakeTranslation(point.x, point.y));
            cachedPath_->transformUsingAffineTransform(placing);
        }
    } else if (!vectorGraphicsLineEndingFuzzyEqual(point.x, origin_.x)
        || !vectorGraphicsLineEndingFuzzyEqual(point.y, origin_.y)) {
        // Moves the outline by the difference only: from (10, 5) to (13, 5) it shifts by (3, 0).
        // An outline returned earlier is this same object and moves too, so a caller needing both
        // placements must copy the first.
        cachedPath_->transformUsingAffineTransform(
            plat::transformMakeTranslation(point.x - origin_.x, point.y - origin_.y));
    }
    // The next call compares its arguments with these values and measures its shift from
    // `origin_`.
    origin_ = point;
    angle_ = angle;
    additionalScale_ = additionalScale;
    inverse_ = inverse;
    return cachedPath_;
}

std::vector<std::string> KXVectorGraphicsLineEnding::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // Without an entry there is neither a name nor an object to write.
    if (!infoObject_) return { "scale" };
    if (infoObjectKey()) return { "infoObjectKey", "scale" };
    return { "infoObject", "scale" };
}

std::vector<std::string> KXVectorGraphicsLineEnding::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    // Either form of the entry is accepted here, though storing writes at most one, and
    // `endingStyle` is read but not written back.
    return { "infoObject", "scale", "infoObjectKey", "endingStyle" };
}
