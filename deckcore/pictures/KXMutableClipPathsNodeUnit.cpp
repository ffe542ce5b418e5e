/*
 * Holds a node's clip paths and crop paths in two containers, together with the number of leading
 * clip paths that count as initial. Edits go through the containers, which register the inverse
 * step for undo and send will-change and did-change notices around the change. Loading and copying
 * use the plain setters, which do neither. The stored form is one list, clip paths first and crop
 * paths last, plus two counts; loading splits the list again whenever one of the three values
 * arrives, so their order does not matter.
 */
#include "deckcore/pictures/KXMutableClipPathsNodeUnit.h"

#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/pictures/KXMutableClipPathsAttributesImplementation.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Path.h"

#include <algorithm>

namespace {
constexpr const char* kBinaryClipPathsKey = "binaryClipPaths";
constexpr const char* kInitialClipPathsCountKey = "initialClipPathsCount";
constexpr const char* kCropPathsCountKey = "cropPathsCount";

using Paths = KXMutableClipPathsNodeUnitPathsContainer::Paths;

// The same list: both missing, or the same paths in the same order.
bool sameList(const Paths* held, const std::optional<Paths>& other)
{
    // A missing list differs from an empty one, and undo keeps the two apart.
    if (!held || !other) return !held && !other;
    return *held == *other;
}
} // namespace

struct KXMutableClipPathsNodeUnitStoredKeys {
    using Unit = KXMutableClipPathsNodeUnit;
    static void define(plat::Class& c)
    {
        // Paths of both kinds are written under this key. The three setters are the load
        // functions, not the undoable ones: each settles the split again with what has arrived so
        // far.
        c.key<Unit>(
            kBinaryClipPathsKey, [](const Unit& u) { return u.binaryClipPaths(); },
            [](Unit& u, const plat::Value& array) { u.loadPaths(array); });
        c.key<Unit>(
            kInitialClipPathsCountKey, [](const Unit& u) { return u.initialClipPathsCount(); },
            [](Unit& u, uint32_t count) { u.loadInitialClipPathsCount(count); });
        c.key<Unit>(
            kCropPathsCountKey, [](const Unit& u) { return u.cropPathsCount(); },
            [](Unit& u, uint32_t count) { u.loadCropPathsCount(count); });
    }
};

QUOR_DEFINE_CLASS(KXMutableClipPathsNodeUnitPathsContainer, "KXMutableClipPathsNodeUnitPathsContainer")
QUOR_DEFINE_CLASS(KXMutableClipPathsNodeUnit, "KXMutableClipPathsNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXMutableClipPathsNodeUnit(); });
    KXMutableClipPathsNodeUnitStoredKeys::define(c);
})

// MARK: Container

KXMutableClipPathsNodeUnitPathsContainer::Paths* KXMutableClipPathsNodeUnitPathsContainer::pathsCreateIfNeeded(
    bool create)
{
    // With `create` false a missing list stays missing and null is answered, so readers can look
    // without changing the state.
    if (!paths_ && create) paths_ = std::make_unique<Paths>();
    return paths_.get();
}

void KXMutableClipPathsNodeUnitPathsContainer::addPath(plat::BezierPath* path)
{
    Paths* paths = pathsCreateIfNeeded(true);
    // A point that is not a finite number would make the clip and every bound made from it
    // meaningless: such a path is refused like an empty one.
    if (!path || path->isEmpty() || !path->hasOnlyFinitePoints()) return;
    // A path with the same elements as a held one is dropped before any undo step or notice. The
    // test covers this container alone, so a clip path and a crop path may be equal.
    for (const auto& held : *paths)
        if (held && held->hasSameElementsAs(*path)) return;
    // Observers of the notices may let go of the container; this holds it until the change is
    // complete.
    plat::Ref<KXMutableClipPathsNodeUnitPathsContainer> keep(this);
    // The size before the append is the index the new path will get: with two paths held it is 2.
    // Undo steps run in reverse order, so the path is in that place again when its removal runs.
    if (plat::UndoManager* undo = unit_ ? unit_->undoManager() : nullptr)
        undo->registerUndo(this, [this, index = paths->size()] { removePathAtIndex(index); });
    const plat::Protocol* attribute = &KXClipPathsAttribute::protocol();
    if (unit_) unit_->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    paths->push_back(plat::Ref<plat::BezierPath>(path));
    if (unit_) unit_->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

void KXMutableClipPathsNodeUnitPathsContainer::removePathAtIndex(size_t index)
{
    // A missing list or an index past the end changes nothing and registers nothing.
    if (!paths_ || index >= paths_->size()) return;
    plat::Ref<KXMutableClipPathsNodeUnitPathsContainer> keep(this);
    plat::Ref<plat::BezierPath> removed = (*paths_)[index];
    // The step holds the path, which may have no other owner once it is erased. Going back through
    // `addPath` registers the opposite step in turn, which gives redo. It appends, so the path
    // regains its place if it was the last, as it is when an add is undone.
    if (plat::UndoManager* undo = unit_ ? unit_->undoManager() : nullptr)
        undo->registerUndo(this, [this, removed] { addPath(removed.get()); });
    const plat::Protocol* attribute = &KXClipPathsAttribute::protocol();
    if (unit_) unit_->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    paths_->erase(paths_->begin() + std::ptrdiff_t(index));
    if (unit_) unit_->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

void KXMutableClipPathsNodeUnitPathsContainer::setQuorPaths(const std::optional<Paths>& paths)
{
    // An unchanged list makes no undo step and no notice.
    if (sameList(paths_.get(), paths)) return;
    plat::Ref<KXMutableClipPathsNodeUnitPathsContainer> keep(this);
    // The old list is copied but its path objects are shared. They must therefore not be altered
    // in place afterwards, or undo would bring back altered paths. A missing list is kept as
    // missing.
    std::optional<Paths> old = paths_ ? std::optional<Paths>(*paths_) : std::nullopt;
    if (plat::UndoManager* undo = unit_ ? unit_->undoManager() : nullptr)
        undo->registerUndo(this, [this, old = std::move(old)] { setQuorPaths(old); });
    const plat::Protocol* attribute = &KXClipPathsAttribute::protocol();
    if (unit_) unit_->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    setPaths(paths);
    if (unit_) unit_->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

void KXMutableClipPathsNodeUnitPathsContainer::setPaths(const std::optional<Paths>& paths)
{
    // Plain replacement without undo or notices: the inner step of `setQuorPaths`, and the direct
    // way in for loading and copying.
    paths_ = paths ? std::make_unique<Paths>(*paths) : nullptr;
}

KXMutableClipPathsNodeUnitPathsContainer::Paths KXMutableClipPathsNodeUnitPathsContainer::transformedPaths(
    const plat::AffineTransform& transform) const
{
    Paths transformed;
    if (!paths_) return transformed;
    transformed.reserve(paths_->size());
    for (const auto& path : *paths_) {
        if (!path) continue;
        // The held paths may also belong to an undo step or to a copied unit, so the transform is
        // applied to new objects.
        auto copy = plat::objectCast<plat::BezierPath>(path->copyObject());
        copy->transformUsingAffineTransform(transform);
        transformed.push_back(copy);
    }
    return transformed;
}

void KXMutableClipPathsNodeUnitPathsContainer::applyPathsAffineTransform(const plat::AffineTransform& transform)
{
    // An empty or missing list is left as it is, so transforming nothing makes no undo step.
    if (pathsCount() > 0) setQuorPaths(transformedPaths(transform));
}

// MARK: Unit

KXMutableClipPathsNodeUnit::KXMutableClipPathsNodeUnit()
    : cropPaths_(plat::make<KXMutableClipPathsNodeUnitPathsContainer>(this))
    , clipPaths_(plat::make<KXMutableClipPathsNodeUnitPathsContainer>(this))
{
}

void KXMutableClipPathsNodeUnit::setQuorInitialClipPathsCount(uint32_t count)
{
    if (count == initialClipPathsCount_) return;
    // The old count is captured by value, and undo comes back through this method, which registers
    // the redo. A change of the count sends no notice of its own.
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old = initialClipPathsCount_] { setQuorInitialClipPathsCount(old); });
    setInitialClipPathsCount(count);
}

void KXMutableClipPathsNodeUnit::setInitialClipPathsCount(uint32_t count) { initialClipPathsCount_ = count; }

KXMutableClipPathsNodeUnit::Paths KXMutableClipPathsNodeUnit::allPaths() const
{
    Paths all;
    // Clip paths must come first: the stored form uses this order, and loading takes the crop
    // paths from the end.
    for (auto* container : { clipPaths_.get(), cropPaths_.get() })
        if (const Paths* paths = container->pathsCreateIfNeeded(false))
            all.insert(all.end(), paths->begin(), paths->end());
    return all;
}

std::optional<KXMutableClipPathsNodeUnit::Paths> KXMutableClipPathsNodeUnit::initialClipPaths() const
{
    const Paths* paths = clipPaths_->pathsCreateIfNeeded(false);
    if (!paths) return std::nullopt;
    // The count can exceed the list for a while, as when the paths are replaced before the count.
    // Limiting it keeps the range inside the list: a count of 3 with two paths gives both.
    return Paths(
        paths->begin(), paths->begin() + std::ptrdiff_t(std::min<size_t>(initialClipPathsCount_, paths->size())));
}

void KXMutableClipPathsNodeUnit::addClipPath(plat::BezierPath* path) { clipPaths_->addPath(path); }
void KXMutableClipPathsNodeUnit::addCropPath(plat::BezierPath* path) { cropPaths_->addPath(path); }

void KXMutableClipPathsNodeUnit::applyPathsAffineTransform(const plat::AffineTransform& transform)
{
    // Each container makes its own undo step and its own pair of notices, so observers can see the
    // clip paths moved before the crop paths.
    clipPaths_->applyPathsAffineTransform(transform);
    cropPaths_->applyPathsAffineTransform(transform);
}

void KXMutableClipPathsNodeUnit::setAllClipPathsAsInitial()
{
    plat::Ref<KXMutableClipPathsNodeUnit> keep(this);
    // Collected before either container changes. With two clip paths and one crop path, the result
    // is three clip paths, no crop paths and an initial count of 3.
    Paths all = allPaths();
    const auto count = uint32_t(all.size());
    clipPaths_->setQuorPaths(std::move(all));
    cropPaths_->setQuorPaths(std::nullopt);
    setQuorInitialClipPathsCount(count);
}

void KXMutableClipPathsNodeUnit::removeAllClipPaths()
{
    plat::Ref<KXMutableClipPathsNodeUnit> keep(this);
    // The count is reset last, so observers of these notices still see the old one;
    // `initialClipPaths` limits it to the paths held.
    cropPaths_->setQuorPaths(std::nullopt);
    clipPaths_->setQuorPaths(std::nullopt);
    setQuorInitialClipPathsCount(0);
}

void KXMutableClipPathsNodeUnit::removeNonInitialClipPaths()
{
    // With an initial count of 1 and three clip paths, the first stays and two go. Crop paths are
    // not touched, and nothing happens when there is nothing beyond the initial ones.
    if (clipPaths_->pathsCount() > initialClipPathsCount_) clipPaths_->setQuorPaths(initialClipPaths());
}

// MARK: Stored form

plat::Value KXMutableClipPathsNodeUnit::binaryClipPaths() const
{
    std::vector<plat::Ref<plat::Path>> paths;
    for (const auto& path : allPaths())
        if (path) paths.push_back(quorCGPath(*path));
    // When no array can be made from the paths, an empty value is stored instead.
    std::optional<plat::Array> array = quorBinaryDataArrayForStoringFromCGPaths(paths);
    return array ? plat::Value(std::move(*array)) : plat::Value();
}

void KXMutableClipPathsNodeUnit::setBinaryClipPaths(const plat::Value& array)
{
    // Stays unset when the value is no array or cannot be decoded, which leaves the clip list
    // missing. Single paths that cannot be made are left out of a list that was decoded.
    std::optional<Paths> paths;
    if (array.isArray())
        if (auto stored = quorCGPathsFromBinaryStoredDataArray(array.asArray())) {
            paths.emplace();
            for (const auto& path : *stored)
                if (path)
                    if (plat::Ref<plat::BezierPath> made = quorBezierPathWithCGPath(*path)) paths->push_back(made);
        }
    // The whole stored list lands in the clip container at first; the crop paths at its end are
    // split off by `convertOldFormatCropPathIfNeeded`.
    clipPaths_->setPaths(paths);
}

void KXMutableClipPathsNodeUnit::convertOldFormatCropPathIfNeeded()
{
    const Paths* clip = clipPaths_->pathsCreateIfNeeded(false);
    // Five paths with a crop count of 2 become three clip paths and two crop paths. A count larger
    // than the list splits nothing, so the paths all stay clip paths.
    if (storedCropPathsCount_ == 0 || !clip || clip->size() < storedCropPathsCount_) return;
    const auto split = clip->end() - std::ptrdiff_t(storedCropPathsCount_);
    // Both parts are copied out first, because replacing the clip list frees the one `clip` and
    // `split` point into.
    Paths crop(split, clip->end());
    Paths kept(clip->begin(), split);
    cropPaths_->setPaths(std::move(crop));
    clipPaths_->setPaths(std::move(kept));
}

void KXMutableClipPathsNodeUnit::loadPaths(const plat::Value& array)
{
    setBinaryClipPaths(array);
    const Paths* clip = clipPaths_->pathsCreateIfNeeded(false);
    // The unsplit list is kept so that each later count can start from it again. Splitting what is
    // left of five paths a second time with a count of 2 would take two of the remaining three.
    loadedPaths_ = clip ? std::optional<Paths>(*clip) : std::nullopt;
    settleLoadedPaths();
}

void KXMutableClipPathsNodeUnit::loadCropPathsCount(uint32_t count)
{
    setCropPathsCount(count);
    settleLoadedPaths();
}

void KXMutableClipPathsNodeUnit::loadInitialClipPathsCount(uint32_t count)
{
    // Remembered apart from the limited count: a 2 that arrives before the paths is limited to 0
    // for now, and is still known when they come.
    loadedInitialClipPathsCount_ = count;
    settleLoadedPaths();
}

// Written data never holds more initial paths than clip paths; other data gets at most the clip
// count, so that the initial paths are always clip paths.
void KXMutableClipPathsNodeUnit::settleLoadedPaths()
{
    if (loadedPaths_) {
        // Puts the unsplit list back before splitting, so settling may run any number of times
        // with the same result.
        clipPaths_->setPaths(loadedPaths_);
        convertOldFormatCropPathIfNeeded();
    }
    // Must follow the split, since the limit is the number of clip paths without the crop paths.
    // Five paths with a crop count of 2 and an initial count of 4 give 3.
    setInitialClipPathsCount(uint32_t(std::min<size_t>(loadedInitialClipPathsCount_, clipPaths_->pathsCount())));
}

// MARK: The unit interface

std::vector<std::string> KXMutableClipPathsNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    // Without any path the list is left out, while both counts are written regardless.
    if (clipPaths_->pathsCount() + cropPaths_->pathsCount() > 0) keys.push_back(kBinaryClipPathsKey);
    keys.push_back(kInitialClipPathsCountKey);
    keys.push_back(kCropPathsCountKey);
    return keys;
}

std::vector<std::string> KXMutableClipPathsNodeUnit::keysForExtraLoadingWithCodingContext(
    const EXCodingContext* context) const
{
    // A new load begins.
    loadedPaths_.reset();
    // Starting from the present count means that data without this key keeps it, limited to the
    // clip paths loaded.
    loadedInitialClipPathsCount_ = initialClipPathsCount_;
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    keys.push_back(kBinaryClipPathsKey);
    keys.push_back(kInitialClipPathsCountKey);
    keys.push_back(kCropPathsCountKey);
    return keys;
}

plat::Ref<NSEProtocolSet> KXMutableClipPathsNodeUnit::attributes() const
{
    // Crop paths have no attribute of their own: both containers announce their changes as this
    // one.
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXClipPathsAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXMutableClipPathsNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXMutableClipPathsAttributes::protocol() });
}

bool KXMutableClipPathsNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return KXProtocolsEqual(&KXMutableClipPathsAttributes::protocol(), &interface);
}

const plat::Class* KXMutableClipPathsNodeUnit::quorImplementationClassForQuorInterface(
    const plat::Protocol& interface) const
{
    // The class carries the factory that makes the implementation for a node and this unit.
    return implementsQuorInterface(interface) ? &KXMutableClipPathsAttributesImplementation::classObject() : nullptr;
}

plat::Ref<plat::Object> KXMutableClipPathsNodeUnit::copyObject() const
{
    auto copy = plat::make<KXMutableClipPathsNodeUnit>();
    // Uses the plain setter, so copying makes no undo step and no notice. The copy has its own
    // lists but shares the path objects, which works because edits put new objects in place of old
    // ones. A missing list stays missing in the copy.
    if (const Paths* paths = clipPaths_->pathsCreateIfNeeded(false)) copy->clipPaths_->setPaths(*paths);
    if (const Paths* paths = cropPaths_->pathsCreateIfNeeded(false)) copy->cropPaths_->setPaths(*paths);
    copy->setInitialClipPathsCount(initialClipPathsCount_);
    return copy;
}
