/*
 * Keeps two separate lists of paths, clip and crop, each in its own container object that the
 * unit's constructor makes and hands `this`. Reads go through `pathsCreateIfNeeded(false)`, so
 * looking at a list does not bring one into being, and `setPaths` replaces a list as a whole. A
 * count held beside the clip list says how many of its leading entries are the initial ones. The
 * unit also tells which interface it offers and which class implements it.
 */
#include "deckcore/objects/KXMutableClipPathsNodeUnit.h"

#include "deckcore/objects/KXImageAttributes.h"
#include "deckcore/objects/KXMutableClipPathsAttributesImplementation.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"

QUOR_DEFINE_CLASS(KXMutableClipPathsNodeUnitPathsContainer, "KXMutableClipPathsNodeUnitPathsContainer")
QUOR_DEFINE_CLASS(KXMutableClipPathsNodeUnit, "KXMutableClipPathsNodeUnit",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXMutableClipPathsNodeUnit(); }); })

// The undoable editing, the stored form and the loading rules come with the clip paths; until then
// the unit keeps what `setPaths` gives it and changes nothing else.

// MARK: Container

KXMutableClipPathsNodeUnitPathsContainer::Paths* KXMutableClipPathsNodeUnitPathsContainer::pathsCreateIfNeeded(
    bool create)
{
    // A null result means that no list was set, which callers treat differently from an empty
    // list; with `create` true the result is not null. The container owns the list, so the pointer
    // must not be kept across a `setPaths`.
    if (!paths_ && create) paths_ = std::make_unique<Paths>();
    return paths_.get();
}

void KXMutableClipPathsNodeUnitPathsContainer::addPath(plat::BezierPath*) { }
void KXMutableClipPathsNodeUnitPathsContainer::removePathAtIndex(size_t) { }
void KXMutableClipPathsNodeUnitPathsContainer::setQuorPaths(const std::optional<Paths>&) { }

void KXMutableClipPathsNodeUnitPathsContainer::setPaths(const std::optional<Paths>& paths)
{
    // An empty list still counts as a list; only `nullopt` brings back the state in which
    // `pathsCreateIfNeeded(false)` returns null. The old list is destroyed here, along with what
    // earlier pointers to it referred to.
    paths_ = paths ? std::make_unique<Paths>(*paths) : nullptr;
}

KXMutableClipPathsNodeUnitPathsContainer::Paths KXMutableClipPathsNodeUnitPathsContainer::transformedPaths(
    const plat::AffineTransform&) const
{
    // A missing list comes out as an empty one, so this result cannot tell the two apart.
    return paths_ ? *paths_ : Paths {};
}

void KXMutableClipPathsNodeUnitPathsContainer::applyPathsAffineTransform(const plat::AffineTransform&) { }

// MARK: Unit

KXMutableClipPathsNodeUnit::KXMutableClipPathsNodeUnit()
    : cropPaths_(plat::make<KXMutableClipPathsNodeUnitPathsContainer>(this))
    , clipPaths_(plat::make<KXMutableClipPathsNodeUnitPathsContainer>(this))
{
}

void KXMutableClipPathsNodeUnit::setQuorInitialClipPathsCount(uint32_t count) { setInitialClipPathsCount(count); }

// The count is stored without a check against the clip list; `initialClipPaths` limits it when
// reading, so count and paths may be set in either order.
void KXMutableClipPathsNodeUnit::setInitialClipPathsCount(uint32_t count) { initialClipPathsCount_ = count; }

KXMutableClipPathsNodeUnit::Paths KXMutableClipPathsNodeUnit::allPaths() const
{
    Paths all;
    // Clip paths come before crop paths: with three clip paths and one crop path, indexes 0 to 2
    // are clip and 3 is crop.
    for (auto* container : { clipPaths_.get(), cropPaths_.get() })
        if (const Paths* paths = container->pathsCreateIfNeeded(false))
            all.insert(all.end(), paths->begin(), paths->end());
    return all;
}

std::optional<KXMutableClipPathsNodeUnit::Paths> KXMutableClipPathsNodeUnit::initialClipPaths() const
{
    const Paths* paths = clipPaths_->pathsCreateIfNeeded(false);
    if (!paths) return std::nullopt;
    // The smaller of count and size keeps the end iterator inside the list: a count of 5 over
    // three paths gives all three, a count of 2 gives the first two.
    return Paths(paths->begin(), paths->begin() + std::min<size_t>(initialClipPathsCount_, paths->size()));
}

void KXMutableClipPathsNodeUnit::addClipPath(plat::BezierPath* path) { clipPaths_->addPath(path); }
void KXMutableClipPathsNodeUnit::addCropPath(plat::BezierPath* path) { cropPaths_->addPath(path); }
void KXMutableClipPathsNodeUnit::applyPathsAffineTransform(const plat::AffineTransform&) { }
void KXMutableClipPathsNodeUnit::setAllClipPathsAsInitial() { }
void KXMutableClipPathsNodeUnit::removeAllClipPaths() { }
void KXMutableClipPathsNodeUnit::removeNonInitialClipPaths() { }
plat::Value KXMutableClipPathsNodeUnit::binaryClipPaths() const { return {}; }
void KXMutableClipPathsNodeUnit::setBinaryClipPaths(const plat::Value&) { }
void KXMutableClipPathsNodeUnit::convertOldFormatCropPathIfNeeded() { }

std::vector<std::string> KXMutableClipPathsNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    return KXNodeUnit::keysForExtraStoringWithCodingContext(context);
}

plat::Ref<NSEProtocolSet> KXMutableClipPathsNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXClipPathsAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXMutableClipPathsNodeUnit::implementedQuorInterfaces() const
{
    // This set, `implementsQuorInterface` and the class lookup must name the same interfaces, so a
    // new one has to be added to each.
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXMutableClipPathsAttributes::protocol() });
}

bool KXMutableClipPathsNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return KXProtocolsEqual(&KXMutableClipPathsAttributes::protocol(), &interface);
}

const plat::Class* KXMutableClipPathsNodeUnit::quorImplementationClassForQuorInterface(
    const plat::Protocol& interface) const
{
    return implementsQuorInterface(interface) ? &KXMutableClipPathsAttributesImplementation::classObject() : nullptr;
}

plat::Ref<plat::Object> KXMutableClipPathsNodeUnit::copyObject() const
{
    auto copy = plat::make<KXMutableClipPathsNodeUnit>();
    // The copy's constructor has already made containers that belong to the copy, so just their
    // contents are carried over. The null checks leave a missing list missing instead of turning
    // it into an empty one.
    if (const Paths* paths = clipPaths_->pathsCreateIfNeeded(false)) copy->clipPaths_->setPaths(*paths);
    if (const Paths* paths = cropPaths_->pathsCreateIfNeeded(false)) copy->cropPaths_->setPaths(*paths);
    copy->setInitialClipPathsCount(initialClipPathsCount_);
    return copy;
}
