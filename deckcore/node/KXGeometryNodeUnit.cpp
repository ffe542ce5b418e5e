/*
 * Stores an object's geometry in one of two forms: an affine transform with a horizontal flip
 * flag, or four free corner positions. affine_ says which form is valid; the other form's fields
 * may be stale and must not be read. The public setters drop non-finite input, work out which
 * attributes really change, announce, register undo, write and announce again. The array accessors
 * serve storage instead and write the fields directly, with corner positions winning over the
 * transform whatever order the values arrive in.
 */
#include "deckcore/node/KXGeometryNodeUnit.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXMutableGeometryAttributesImplementation.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"

#include <cmath>
#include <optional>

// The array forms exist for storage; their setters neither announce nor register undo, so ordinary
// edits must use the other setters.
QUOR_DEFINE_CLASS(KXGeometryNodeUnit, "KXGeometryNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXGeometryNodeUnit(); });
    c.property("affineTransformAsArray", &KXGeometryNodeUnit::affineTransformAsArray,
        &KXGeometryNodeUnit::setAffineTransformAsArray);
    c.property("isFlippedHorizontally", &KXGeometryNodeUnit::isFlippedHorizontally,
        &KXGeometryNodeUnit::setIsFlippedHorizontally);
    c.property("cornerPositionsAsArray", &KXGeometryNodeUnit::cornerPositionsAsArray,
        &KXGeometryNodeUnit::setCornerPositionsAsArray);
})

namespace {
// Also the set announced when the geometry switches between its two forms, since any of these
// answers may then differ.
const plat::Protocol* const kGeometryAttributes[] = {
    &KXGeometryAffinenessAttribute::protocol(),
    &KXHorizontalFlipAttribute::protocol(),
    &KXVerticalFlipAttribute::protocol(),
    &KXHorizontalScaleAttribute::protocol(),
    &KXVerticalScaleAttribute::protocol(),
    &KXSkewAngleAttribute::protocol(),
    &KXWidthScaleAttribute::protocol(),
    &KXHeightScaleAttribute::protocol(),
    &KXRotationAngleAttribute::protocol(),
    &KXHorizontalOffsetAttribute::protocol(),
    &KXVerticalOffsetAttribute::protocol(),
    &KXRelativeCornerPositionsAttribute::protocol(),
    &KXAbsoluteCornerPositionsAttribute::protocol(),
};

// A new entry also needs a branch in quorImplementationClassForQuorInterface, which otherwise
// answers null for it.
const plat::Protocol* const kGeometryNodeUnitServedInterfaces[] = {
    &KXGeometryAttributes::protocol(),
    &KXMutableGeometryAttributes::protocol(),
    &KXGeometryBehaviorAdapting::protocol(),
};

// Comparisons with NaN are false, so a NaN would pass as unchanged; callers therefore reject
// non-finite input first.
bool changed(float old, float value, float tolerance) { return value < old - tolerance || value > old + tolerance; }

bool isFinite(const plat::AffineTransform& t)
{
    // Tested again as float because the value is stored at that precision: 1e39 is finite as a
    // double but becomes infinite as a float.
    for (double v : { t.a, t.b, t.c, t.d, t.tx, t.ty })
        if (!std::isfinite(v) || !std::isfinite(float(v))) return false;
    return true;
}

bool isFinite(const KXCornerPositions& corners)
{
    for (const plat::Point& p : corners)
        if (!std::isfinite(float(p.x)) || !std::isfinite(float(p.y))) return false;
    return true;
}

// Rounds to float before comparing and storing, so the unit keeps the same precision that the
// tolerance tests use.
plat::AffineTransform narrowed(const plat::AffineTransform& t)
{
    return { float(t.a), float(t.b), float(t.c), float(t.d), float(t.tx), float(t.ty) };
}

KXCornerPositions narrowed(const KXCornerPositions& corners)
{
    KXCornerPositions result;
    for (size_t i = 0; i < 4; ++i) result[i] = { float(corners[i].x), float(corners[i].y) };
    return result;
}

// `count` finite numbers, or nothing.
std::optional<std::vector<double>> finiteNumbers(const plat::Array& array, size_t count)
{
    if (array.size() != count) return std::nullopt;
    std::vector<double> numbers;
    for (const plat::Value& v : array) {
        // One bad element rejects the whole array, so a loader never applies half of a transform
        // or of a corner set.
        if (!v.isNumber() || !std::isfinite(v.asFloat())) return std::nullopt;
        numbers.push_back(v.asFloat());
    }
    return numbers;
}
} // namespace

plat::AffineTransform KXGeometryNodeUnit::affineTransform() const
{
    if (affine_) return transform_;
    plat::Rect box = KXBoundingRectOfCorners(corners_);
    // Corner geometry has no matrix of its own and answers a pure translation to its bounding box:
    // an origin of (10, 20) gives {1, 0, 0, 1, 10, 20}.
    return { 1, 0, 0, 1, float(box.origin.x), float(box.origin.y) };
}

void KXGeometryNodeUnit::setAffineTransform(const plat::AffineTransform& transform)
{
    // The flag as answered now: corner geometry is never flipped.
    setAffineTransformFlippedHorizontally(transform, isFlippedHorizontally());
}

// The flag travels with the matrix because a mirrored matrix can be read in two ways: {-1, 0, 0,
// 1} is a horizontal flip, or a vertical flip turned by 180 degrees.
void KXGeometryNodeUnit::setAffineTransformFlippedHorizontally(const plat::AffineTransform& transform, bool flipped)
{
    if (!isFinite(transform)) return;
    const plat::AffineTransform next = narrowed(transform);
    auto changedSet = plat::make<NSEMutableProtocolSet>();
    if (affine_) {
        // Compares components rather than matrix entries, so observers learn what changed in their
        // own terms. A pure move alters only tx and ty and announces just the offsets, while a
        // turn can alter four matrix entries and still count as one rotation change.
        const auto old = KXTransformComponents::of(transform_, flipped_);
        const auto now = KXTransformComponents::of(next, flipped);
        const float s = KXGeometryScaleAndAngleTolerance, p = KXGeometryPositionTolerance;
        if (old.flippedHorizontally != now.flippedHorizontally)
            changedSet->addProtocol(&KXHorizontalFlipAttribute::protocol());
        if (old.flippedVertically != now.flippedVertically)
            changedSet->addProtocol(&KXVerticalFlipAttribute::protocol());
        // One x measure stands for both the horizontal and the width scale, so they are announced
        // together. On the y axis verticalScale and yLength are compared separately, and either
        // may change alone.
        if (changed(old.xScale, now.xScale, s)) {
            changedSet->addProtocol(&KXHorizontalScaleAttribute::protocol());
            changedSet->addProtocol(&KXWidthScaleAttribute::protocol());
        }
        if (changed(old.verticalScale, now.verticalScale, s))
            changedSet->addProtocol(&KXVerticalScaleAttribute::protocol());
        if (changed(old.skewAngle, now.skewAngle, s)) changedSet->addProtocol(&KXSkewAngleAttribute::protocol());
        if (changed(old.yLength, now.yLength, s)) changedSet->addProtocol(&KXHeightScaleAttribute::protocol());
        if (changed(old.rotationAngle, now.rotationAngle, s))
            changedSet->addProtocol(&KXRotationAngleAttribute::protocol());
        if (changed(old.tx, now.tx, p)) changedSet->addProtocol(&KXHorizontalOffsetAttribute::protocol());
        if (changed(old.ty, now.ty, p)) changedSet->addProtocol(&KXVerticalOffsetAttribute::protocol());
        // Within tolerance nothing is written either: the stored transform keeps its old numbers,
        // with no notice and no undo step.
        if (changedSet->count() == 0) return;
    } else {
        // Coming from corners there is no old transform to compare with, so everything is
        // announced, even if the new matrix equals the stale one.
        for (const plat::Protocol* attribute : kGeometryAttributes) changedSet->addProtocol(attribute);
    }

    plat::Ref<KXGeometryNodeUnit> keep(this);
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, changedSet.get());
    // Must run before the fields below are written, because it reads the old geometry from them.
    registerUndoOfCurrentGeometry();
    transform_ = next;
    flipped_ = flipped;
    affine_ = true;
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, changedSet.get());
}

// Saves the geometry in the form it has now, so undoing an edit that switched forms also switches
// back. The undo step runs the ordinary setter, which registers the opposite step.
void KXGeometryNodeUnit::registerUndoOfCurrentGeometry()
{
    plat::UndoManager* undo = undoManager();
    if (!undo) return;
    plat::Ref<KXGeometryNodeUnit> keep(this);
    // Registered before it is named: a name given while no group is open would be lost when the
    // registration opens the group of the event.
    if (affine_) {
        plat::AffineTransform oldTransform = transform_;
        bool oldFlipped = flipped_;
        undo->registerUndo(this, [self = keep, oldTransform, oldFlipped] {
            self->setAffineTransformFlippedHorizontally(oldTransform, oldFlipped);
        });
    } else {
        // The step needs its own copy: corners_ is about to be overwritten, and the setter ignores
        // a reference to corners_ itself.
        KXCornerPositions oldCorners = corners_;
        undo->registerUndo(this, [self = keep, oldCorners] { self->setCornerPositions(oldCorners); });
    }
    undo->setActionName(KXLocalizedUndoActionName("Transformation"));
}

void KXGeometryNodeUnit::setCornerPositions(const KXCornerPositions& requested)
{
    // The unit's own corners handed back change nothing (on affine geometry they are stale).
    if (&requested == &corners_) return;
    // Narrowing comes first here, so a coordinate too large for float has already become infinite
    // when the test below sees it.
    const KXCornerPositions corners = narrowed(requested);
    if (!isFinite(corners)) return;
    auto changedSet = plat::make<NSEMutableProtocolSet>();
    if (affine_) {
        for (const plat::Protocol* attribute : kGeometryAttributes) changedSet->addProtocol(attribute);
    } else {
        const float p = KXGeometryPositionTolerance;
        bool moved = false;
        for (size_t i = 0; i < 4; ++i)
            moved = moved || changed(float(corners_[i].x), float(corners[i].x), p)
                || changed(float(corners_[i].y), float(corners[i].y), p);
        if (!moved) return;
        changedSet->addProtocol(&KXAbsoluteCornerPositionsAttribute::protocol());
        // The shape changed when the corners moved apart from one another, not only together.
        const plat::Rect oldBox = KXBoundingRectOfCorners(corners_), newBox = KXBoundingRectOfCorners(corners);
        // Offsets are measured from each box's own origin. Moving all corners by (5, 0) moves the
        // box too and leaves them equal, so only the absolute positions are announced. Pulling the
        // corner at (0, 0) of a 100-wide square to (-10, 0) shifts the box origin to -10, and the
        // corner at x = 100 goes from offset 100 to 110: reshaped.
        bool reshaped = false;
        for (size_t i = 0; i < 4; ++i)
            reshaped = reshaped
                || changed(float(corners_[i].x - oldBox.origin.x), float(corners[i].x - newBox.origin.x), p)
                || changed(float(corners_[i].y - oldBox.origin.y), float(corners[i].y - newBox.origin.y), p);
        if (reshaped) changedSet->addProtocol(&KXRelativeCornerPositionsAttribute::protocol());
    }

    plat::Ref<KXGeometryNodeUnit> keep(this);
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, changedSet.get());
    registerUndoOfCurrentGeometry();
    corners_ = corners;
    affine_ = false;
    // The old flag is not lost: when the geometry was affine, the undo step registered above holds
    // it with the transform.
    flipped_ = false;
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, changedSet.get());
}

void KXGeometryNodeUnit::setPositionForCornerAtIndex(plat::Point position, int index)
{
    // A single corner can be moved only on corner geometry; affine geometry and indexes outside 0
    // to 3 are ignored without notice.
    if (affine_ || index < 0 || index > 3) return;
    const plat::Point next { float(position.x), float(position.y) };
    if (!std::isfinite(float(next.x)) || !std::isfinite(float(next.y))) return;
    const plat::Point old = corners_[size_t(index)];
    const float p = KXGeometryPositionTolerance;
    if (!changed(float(old.x), float(next.x), p) && !changed(float(old.y), float(next.y), p)) return;

    // One corner moving alone always shifts against the other three, so the relative positions
    // change along with the absolute ones.
    auto changedSet = plat::make<NSEProtocolSet>(NSEProtocolList {
        &KXRelativeCornerPositionsAttribute::protocol(), &KXAbsoluteCornerPositionsAttribute::protocol() });
    plat::Ref<KXGeometryNodeUnit> keep(this);
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, changedSet.get());
    if (plat::UndoManager* undo = undoManager()) {
        // Restores this corner only. Undo runs latest first, so a later switch to affine geometry
        // is taken back before this step tests affine_.
        undo->registerUndo(this, [self = keep, old, index] { self->setPositionForCornerAtIndex(old, index); });
        undo->setActionName(KXLocalizedUndoActionName("Transformation"));
    }
    corners_[size_t(index)] = next;
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, changedSet.get());
}

plat::Array KXGeometryNodeUnit::affineTransformAsArray() const
{
    // Goes through affineTransform(), so corner geometry also yields six numbers, the translation
    // to its bounding box.
    plat::AffineTransform t = affineTransform();
    return { plat::Value(t.a), plat::Value(t.b), plat::Value(t.c), plat::Value(t.d), plat::Value(t.tx),
        plat::Value(t.ty) };
}

plat::Array KXGeometryNodeUnit::cornerPositionsAsArray() const
{
    // An empty array stands for affine geometry; otherwise the order is x, y for corner 0, then
    // corners 1 to 3.
    if (affine_) return {};
    plat::Array numbers;
    for (const plat::Point& p : corners_) {
        numbers.push_back(plat::Value(p.x));
        numbers.push_back(plat::Value(p.y));
    }
    return numbers;
}

void KXGeometryNodeUnit::setAffineTransformAsArray(const plat::Array& array)
{
    // Once corners have been read in this load, a transform arriving later must not turn the unit
    // back to affine.
    if (areCornerPositionsRead_) return;
    auto n = finiteNumbers(array, 6);
    if (!n) return;
    transform_ = narrowed(plat::AffineTransform { (*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4], (*n)[5] });
    affine_ = true;
}

void KXGeometryNodeUnit::setIsFlippedHorizontally(bool flipped)
{
    if (areCornerPositionsRead_) return;
    flipped_ = flipped;
    affine_ = true;
}

void KXGeometryNodeUnit::setCornerPositionsAsArray(const plat::Array& array)
{
    auto n = finiteNumbers(array, 8);
    if (!n) return;
    // Corner 1, for example, takes numbers 2 and 3.
    for (size_t i = 0; i < 4; ++i) corners_[i] = { (*n)[2 * i], (*n)[2 * i + 1] };
    affine_ = false;
    // Set only after a valid array, so rejected corners leave the transform and flip flag free to
    // load.
    areCornerPositionsRead_ = true;
}

std::vector<std::string> KXGeometryNodeUnit::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    keys.push_back("affineTransformAsArray");
    keys.push_back("isFlippedHorizontally");
    // Written for corner geometry only, since reading valid corners is what makes a loaded unit
    // non-affine.
    if (!affine_) keys.push_back("cornerPositionsAsArray");
    return keys;
}

std::vector<std::string> KXGeometryNodeUnit::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    // Loading asks for its keys before it reads any value: the start of a load.
    areCornerPositionsRead_ = false;
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    keys.push_back("affineTransformAsArray");
    keys.push_back("isFlippedHorizontally");
    // Asked for whatever the current form is, because the stored form is not known until the
    // values are read.
    keys.push_back("cornerPositionsAsArray");
    return keys;
}

plat::Ref<NSEProtocolSet> KXGeometryNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolArray(kGeometryAttributes));
}

plat::Ref<NSEProtocolSet> KXGeometryNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolArray(kGeometryNodeUnitServedInterfaces));
}

bool KXGeometryNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return isServedInterface(kGeometryNodeUnitServedInterfaces, interface);
}

const plat::Class* KXGeometryNodeUnit::quorImplementationClassForQuorInterface(const plat::Protocol& interface) const
{
    if (KXProtocolsEqual(&KXGeometryAttributes::protocol(), &interface)
        || KXProtocolsEqual(&KXMutableGeometryAttributes::protocol(), &interface))
        return &KXMutableGeometryAttributesImplementation::classObject();
    // Found by its registered name, so this string must change together with the name of that
    // class.
    if (KXProtocolsEqual(&KXGeometryBehaviorAdapting::protocol(), &interface))
        return plat::Class::named("KXGenericGeometryBehaviorAdaptor");
    return nullptr;
}

plat::Ref<plat::Object> KXGeometryNodeUnit::copyObject() const
{
    auto copy = plat::make<KXGeometryNodeUnit>();
    // Only the valid form is copied; the stale fields of the other form stay behind.
    if (affine_)
        copy->setAffineTransformFlippedHorizontally(transform_, flipped_);
    else
        copy->setCornerPositions(corners_);
    return copy;
}
