/*
 * Keeps an ordered list of sublayer records and draws and measures them as one layer, applying an
 * object's geometry transform to records marked as its root. List changes run between
 * beginRenderSublayersOperationGroup and endRenderSublayersOperationGroup, whose outermost end
 * reports attribute sets that differ. With autogrouping on, overlapping sublayers are merged into
 * private group layers: records_ stays the plain list, groupedRecords_ holds the merged one, and
 * grouped_ says which is in use. Notices merely mark the grouping stale;
 * KXGenericGroupRenderLayer_renderSublayerRecords rebuilds it on the next read outside an
 * operation group or drawing.
 */
#include "deckcore/render/KXGenericGroupRenderLayer.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace {

// The six components must be finite before invertibility is asked about, because a NaN or infinity
// would spread into the coordinates of a transformed region.
bool invertible(const plat::AffineTransform& t)
{
    for (double v : { t.a, t.b, t.c, t.d, t.tx, t.ty })
        if (!std::isfinite(v)) return false;
    return plat::transformIsInvertible(t);
}

// Shared by the three observations behind autogrouping: root geometry, the session, and the
// attributes followed during a continuous change.
constexpr float kAutogroupingPriority = 0.25f;
// The session hears of the start and the end of a continuous change; the real changes in between
// are observed attribute by attribute.
constexpr uint32_t kContinuousChangeKinds
    = KXAttributeWillBeginChangeContinuously | KXAttributeDidEndChangeContinuously;

// The selector strings here must match the names registered with QUOR_DEFINE_CLASS letter for
// letter, because notices are delivered by name. The same selectors serve to remove the observers
// again.
const plat::Sel& rootGeometrySelector()
{
    static const plat::Sel selector("KXGenericGroupRenderLayer_rootGeometryAttributeDidChange:");
    return selector;
}

const plat::Sel& continuousBeginEndSelector()
{
    static const plat::Sel selector(
        "KXGenericGroupRenderLayer_renderSublayersAutogroupingAttributesWillBeginDidEndChangeContinuously:");
    return selector;
}

const plat::Sel& continuousDidChangeSelector()
{
    static const plat::Sel selector(
        "KXGenericGroupRenderLayer_renderSublayersAutogroupingAttributesDidChangeContinuously:");
    return selector;
}

// A record's area in the group's coordinates.
plat::Ref<KXMutableRegion> regionOfRecord(const KXRenderSublayerRecordRef& record)
{
    auto region = KXMutableRegion::region();
    // A root's sublayer answers in its object's coordinates and is then moved by the root
    // transform: a 10 by 10 area at (0, 0) under a shift of (5, 0) ends at (5, 0). A private group
    // needs no move, since it applies the transforms of its own records itself.
    record->sublayer->unionBoundingRegionWithRegion(region.get());
    if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry())
        region->applyAffineTransform(record->rootTransform());
    return region;
}

double areaOf(const plat::Rect& rect) { return double(rect.size.width) * double(rect.size.height); }

// A working entry of grouping: one record, or a run of records merged for one private group.
struct GroupRecord {
    std::vector<KXRenderSublayerRecordRef> content;
    // Null until computed; rect and area mean something only while this is set.
    plat::Ref<KXMutableRegion> region;
    plat::Rect rect {};
    double area = 0;
    // False for a record left out of grouping: no record may join it, and a later one that
    // overlaps it must stay above it.
    bool groupable = false;
    // False stops the backward search of later records at this entry, because the place it covers
    // may be changing.
    bool bypassable = false;

    void computeRegion()
    {
        // A merged entry already carries its region, so the union is worked out just for entries
        // that a later record is tested against and that have none yet.
        if (region) return;
        region = KXMutableRegion::region();
        for (const KXRenderSublayerRecordRef& record : content) region->addRegion(regionOfRecord(record).get());
        rect = region->boundingRect();
        area = areaOf(rect);
    }
};

using BypassableSet = std::unordered_set<const KXRenderLayer*>;

} // namespace

// Remembers, for every leaf sublayer, the private group layers that hold it, without keeping
// them alive: it drops them when they go away.
struct KXGenericGroupRenderLayer_KXPrivateGroupRenderLayerRegistry final : KXWeakReferencer {
    static KXGenericGroupRenderLayer_KXPrivateGroupRenderLayerRegistry* shared(bool make)
    {
        // Lives for the rest of the process.
        static KXGenericGroupRenderLayer_KXPrivateGroupRenderLayerRegistry* registry = nullptr;
        // The search for a reusable group passes false and creates nothing; filing the first
        // private group makes the registry.
        if (!registry && make) registry = new KXGenericGroupRenderLayer_KXPrivateGroupRenderLayerRegistry;
        return registry;
    }

    void sharePrivateGroupRenderSublayerRecord(const KXRenderSublayerRecordRef& record)
    {
        // The cast holds because the records filed here are private ones, whose sublayer is a
        // group layer made by the grouping code.
        auto* layer = static_cast<KXGenericGroupRenderLayer*>(record->sublayer.get());
        fileLeaves(layer, layer, record);
    }

    void addSharedPrivateGroupRenderSublayerRecordsWithRenderLayer(const KXRenderLayer* leaf,
        std::unordered_map<KXRenderSublayerRecord*, std::pair<KXRenderSublayerRecordRef, uint32_t>>& counts)
    {
        auto found = map_.find(leaf);
        if (found == map_.end()) return;
        // The caller comes here once for each leaf of a run, so an entry's number ends as the
        // count of those leaves that the private group holds. The strong reference in the entry
        // keeps the record alive while the counts are compared.
        for (auto& [layer, weak] : found->second) {
            KXRenderSublayerRecordRef record = weak.lock();
            if (!record) continue;
            auto& entry = counts[record.get()];
            entry.first = record;
            ++entry.second;
        }
    }

    // Runs when a private group layer goes away. Its address is used purely as a key, and since it
    // may be filed under many leaves the whole map is walked; a leaf left without groups loses its
    // entry too.
    void dereferenceObject(KXWeaklyReferencedObject* object) override
    {
        for (auto it = map_.begin(); it != map_.end();) {
            it->second.erase(static_cast<const KXRenderLayer*>(object));
            it = it->second.empty() ? map_.erase(it) : std::next(it);
        }
    }

private:
    void fileLeaves(KXGenericGroupRenderLayer* group, KXGenericGroupRenderLayer* privateLayer,
        const KXRenderSublayerRecordRef& record)
    {
        for (const KXRenderSublayerRecordRef& leaf : group->records_) {
            // Nested private groups are opened so that their leaves are filed as well, but under
            // the outermost layer, the one whose record can be reused.
            if (leaf->isPrivate) {
                fileLeaves(static_cast<KXGenericGroupRenderLayer*>(leaf->sublayer.get()), privateLayer, record);
                continue;
            }
            // The keys are plain pointers, and registering as weak referencer is what gets them
            // removed when the private layer dies. The leaf's address stays valid that long, as
            // the private layer's record holds the leaf.
            map_[leaf->sublayer.get()][privateLayer] = record;
            privateLayer->registerWeakReferencer(this);
        }
    }

    std::unordered_map<const KXRenderLayer*,
        std::unordered_map<const KXRenderLayer*, std::weak_ptr<KXRenderSublayerRecord>>>
        map_;
};

KXGeometryAttributes* KXRenderSublayerRecord::resolvedRootGeometry()
{
    // geometryResolved is set before the query, so an object without geometry is asked once and
    // the null answer stands.
    if (!isPrivate && !geometryResolved) {
        geometryResolved = true;
        plat::Object* object = sublayer ? sublayer->quorObject() : nullptr;
        if (plat::Object* implementation
            = object ? object->queryQuorInterface(KXGeometryAttributes::protocol()) : nullptr) {
            rootGeometryImplementation = implementation;
            rootGeometry = plat::query<KXGeometryAttributes>(implementation);
        }
    }
    return rootGeometry;
}

plat::AffineTransform KXRenderSublayerRecord::rootTransform()
{
    // The transform is read from the object on each call and not stored, so a moved object is
    // drawn and measured at its new place with the same record.
    KXGeometryAttributes* geometry = rootFlag ? resolvedRootGeometry() : nullptr;
    return geometry ? geometry->affineTransform() : plat::transformIdentity();
}

KXGenericGroupRenderLayer::KXGenericGroupRenderLayer(plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , capacity_(capacity)
{
}

// Takes back the observations this layer set up, since the observed objects and sublayers can
// outlive it. Root geometry is watched for records_, the full list, whereas sublayer observation
// belongs to the list in use, so the two loops run over different lists.
KXGenericGroupRenderLayer::~KXGenericGroupRenderLayer()
{
    if (autogroups_)
        for (const KXRenderSublayerRecordRef& record : records_) observeRootGeometry(record, false);
    stopObservingExpectedAttributes();
    endAutogroupingSession();
    for (const KXRenderSublayerRecordRef& record : listInUse()) record->sublayer->removeObserver(this);
}

// The returned reference points at the list in use and is good until the next change of the list
// or the next regrouping.
const std::vector<KXRenderSublayerRecordRef>&
KXGenericGroupRenderLayer::KXGenericGroupRenderLayer_renderSublayerRecords()
{
    // Regrouping waits while either counter is above zero: a list change in progress must not be
    // grouped halfway, and drawing relies on indexes that stay put. The grouping code raises the
    // operation counter itself, so its own calls into this method come straight back with the
    // current list.
    if (operationGroupCounter_ == 0 && sublayersDrawingCounter_ == 0) {
        if (autogroups_ && !autogroupingValid_)
            KXGenericGroupRenderLayer_groupRenderSublayersForEfficientCaching();
        else if (!autogroups_ && grouped_)
            KXGenericGroupRenderLayer_ungroupRenderSublayersFromEfficientCaching();
    }
    return listInUse();
}

KXRenderSublayerRecordRef KXGenericGroupRenderLayer::makeRecord(
    KXRenderLayer* layer, const std::string& role, bool root, bool transparency)
{
    // Callers have to expect null, as a missing layer or an empty role makes no record.
    if (!layer || role.empty()) return nullptr;
    auto record = std::make_shared<KXRenderSublayerRecord>();
    record->sublayer = layer;
    record->role = role;
    record->rootFlag = root;
    // Without the root flag there is no geometry to look for, so the lookup counts as done.
    record->geometryResolved = !root;
    record->transparencyLayerRequirementAdditionFlag = transparency;
    return record;
}

void KXGenericGroupRenderLayer::postAddRenderSublayerRecord(const KXRenderSublayerRecordRef& record)
{
    // While a grouped list is in use, switching to the next list sets up the observation.
    if (!grouped_) record->sublayer->addObserver(this);
    // A root's geometry change can alter which records overlap, so autogrouping has to hear of it.
    if (autogroups_) observeRootGeometry(record, true);
    // The group's bounding region depends on where the root object sits, so it is linked to that
    // object's geometry. preRemoveRenderSublayerRecord undoes the link.
    if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry())
        linkBoundingRegionToAttributeOfQuorObject(
            &KXGeometryAttribute::protocol(), record->sublayer->quorObject(), nullptr);
}

// Must run while the record is still in records_: the checks for a second use of the same object
// or sublayer look at the entries there.
void KXGenericGroupRenderLayer::preRemoveRenderSublayerRecord(const KXRenderSublayerRecordRef& record)
{
    if (autogroups_) observeRootGeometry(record, false);
    if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry()) {
        // Another root record of the same object keeps the link.
        bool shared = false;
        for (const KXRenderSublayerRecordRef& other : records_)
            if (other != record && other->rootFlag && other->sublayer->quorObject() == record->sublayer->quorObject())
                shared = true;
        if (!shared)
            unlinkBoundingRegionFromAttributeOfQuorObject(
                &KXGeometryAttribute::protocol(), record->sublayer->quorObject(), nullptr);
    }
    // While a grouped list is in use, the sublayer observation belongs to that list and is settled
    // when switchListInUse replaces it.
    if (grouped_) return;
    // The same sublayer may sit in the list twice; it stays observed while one remains.
    size_t entries = 0;
    for (const KXRenderSublayerRecordRef& other : records_)
        if (other->sublayer == record->sublayer) ++entries;
    if (entries <= 1) record->sublayer->removeObserver(this);
}

void KXGenericGroupRenderLayer::checkSublayerIncrement(uint32_t increment) const
{
    // A capacity of 0 means no limit. With a capacity of 4 and 3 records, an increment of 1 passes
    // and 2 raises.
    if (capacity_ && uint64_t(records_.size()) + increment > capacity_)
        plat::Exception::raise(plat::RangeException, "Trying to add sub-layer beyond layer's capacity.");
}

void KXGenericGroupRenderLayer::addRenderSublayer(
    KXRenderLayer* layer, const std::string& role, bool asRoot, bool addingTransparencyLayerRequirement)
{
    // Appending inserts at the end of the plain list, whose size can exceed renderSublayerCount()
    // while private groups are in use.
    insertRenderSublayerAtIndex(layer, uint32_t(records_.size()), role, asRoot, addingTransparencyLayerRequirement);
}

// The index counts records_, not the list in use. A bad index or a full layer raises before the
// operation group opens, so its counter stays balanced; a null layer or an empty role returns
// without a change.
void KXGenericGroupRenderLayer::insertRenderSublayerAtIndex(
    KXRenderLayer* layer, uint32_t index, const std::string& role, bool asRoot, bool addingTransparencyLayerRequirement)
{
    KXGenericGroupRenderLayer_renderSublayerRecords();
    checkSublayerIncrement(1);
    if (index > records_.size())
        plat::Exception::raise(plat::RangeException, "Sub-layer index beyond the layer's count.");
    KXRenderSublayerRecordRef record = makeRecord(layer, role, asRoot, addingTransparencyLayerRequirement);
    if (!record) return;
    beginRenderSublayersOperationGroup();
    records_.insert(records_.begin() + index, record);
    postAddRenderSublayerRecord(record);
    endRenderSublayersOperationGroup();
}

void KXGenericGroupRenderLayer::replaceRenderSublayerAtIndex(uint32_t index, KXRenderLayer* layer,
    const std::string& role, bool rootFlag, bool transparencyLayerRequirementAdditionFlag)
{
    KXGenericGroupRenderLayer_renderSublayerRecords();
    if (index >= records_.size())
        plat::Exception::raise(plat::RangeException, "Sub-layer index beyond the layer's count.");
    beginRenderSublayersOperationGroup();
    // This reference keeps the old record, and with it the old sublayer, alive past the
    // replacement.
    KXRenderSublayerRecordRef old = records_[index];
    std::string kept = role.empty() ? (old->isPrivate ? std::string(KXPrivateGroupRenderLayerRole) : old->role) : role;
    KXRenderSublayerRecordRef record = makeRecord(layer, kept, rootFlag, transparencyLayerRequirementAdditionFlag);
    // With a null layer no record is made and the old sublayer stays. The removal step runs before
    // the slot is overwritten, because it looks for the old record's entries in records_.
    if (record) {
        preRemoveRenderSublayerRecord(old);
        records_[index] = record;
        postAddRenderSublayerRecord(record);
    }
    endRenderSublayersOperationGroup();
}

void KXGenericGroupRenderLayer::addRenderSublayersFromRenderLayer(KXRenderLayer* layer)
{
    if (layer) addRenderSublayersFromRenderLayerRange(layer, 0, layer->renderSublayerCount());
}

void KXGenericGroupRenderLayer::addRenderSublayersFromRenderLayerRange(
    KXRenderLayer* layer, uint32_t location, uint32_t length)
{
    KXGenericGroupRenderLayer_renderSublayerRecords();
    if (!layer || length == 0) return;
    // The sum is taken in 64 bits: location 4294967295 with length 1 would wrap to 0 in 32 bits
    // and pass the test.
    if (uint64_t(location) + length > layer->renderSublayerCount())
        plat::Exception::raise(plat::RangeException, "Sub-layer range beyond the other layer's count.");
    // Capacity is checked for the whole range, so the exception comes before the first record is
    // added.
    checkSublayerIncrement(length);
    beginRenderSublayersOperationGroup();
    for (uint32_t i = location; i < location + length; ++i) {
        // A new record is made around the same sublayer: both layers share the sublayer, while
        // each has its own record for flags and geometry.
        KXRenderSublayerRecordRef record = makeRecord(layer->renderSublayerAtIndex(i),
            layer->roleOfRenderSublayerAtIndex(i), layer->rootFlagOfRenderSublayerAtIndex(i),
            layer->transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(i));
        if (!record) continue;
        records_.push_back(record);
        postAddRenderSublayerRecord(record);
    }
    endRenderSublayersOperationGroup();
}

void KXGenericGroupRenderLayer::removeRenderSublayerAtIndex(uint32_t index) { removeRenderSublayersInRange(index, 1); }

void KXGenericGroupRenderLayer::removeRenderSublayersInRange(uint32_t location, uint32_t length)
{
    KXGenericGroupRenderLayer_renderSublayerRecords();
    if (uint64_t(location) + length > records_.size())
        plat::Exception::raise(plat::RangeException, "Sub-layer range beyond the layer's count.");
    if (length == 0) return;
    // Dropping observations and sending the closing notices may release the last outside
    // reference, so the layer holds itself until the method returns.
    plat::Ref<KXGenericGroupRenderLayer> keep(this);
    beginRenderSublayersOperationGroup();
    // These copies keep the removed sublayers alive until the operation group has closed.
    std::vector<KXRenderSublayerRecordRef> removed(records_.begin() + location, records_.begin() + location + length);
    for (const KXRenderSublayerRecordRef& record : removed) preRemoveRenderSublayerRecord(record);
    records_.erase(records_.begin() + location, records_.begin() + location + length);
    endRenderSublayersOperationGroup();
}

void KXGenericGroupRenderLayer::removeAllRenderSublayers()
{
    removeRenderSublayersInRange(0, uint32_t(records_.size()));
}

void KXGenericGroupRenderLayer::disperseRenderSublayers()
{
    beginRenderSublayersOperationGroup();
    std::vector<KXRenderSublayerRecordRef> removed = std::move(records_);
    // A moved-from vector has no promised content, so it is emptied explicitly before the loop.
    records_.clear();
    for (const KXRenderSublayerRecordRef& record : removed) {
        // Pre-remove sees the list as it will be: each sublayer once less.
        if (!grouped_) record->sublayer->removeObserver(this);
        if (autogroups_) observeRootGeometry(record, false);
        if (record->rootFlag && record->resolvedRootGeometry())
            unlinkBoundingRegionFromAttributeOfQuorObject(
                &KXGeometryAttribute::protocol(), record->sublayer->quorObject(), nullptr);
        // The autorelease pool takes over a reference, so a caller still using the sublayer's
        // pointer has it until the pool drains.
        plat::autoreleased(record->sublayer);
    }
    endRenderSublayersOperationGroup();
}

// Operation groups nest. Only the outermost begin saves the attribute sets, and only the outermost
// end compares with them, so several changes made inside lead to one round of notices.
void KXGenericGroupRenderLayer::beginRenderSublayersOperationGroup()
{
    if (operationGroupCounter_ == 0) {
        if (autogroups_ && autogroupingValid_) invalidateAutogrouping();
        savedVisualizationAttributes_ = visualizationAttributes();
        savedVisualizationMaskAttributes_ = visualizationMaskAttributes();
    }
    ++operationGroupCounter_;
}

void KXGenericGroupRenderLayer::endRenderSublayersOperationGroup()
{
    // A surplus end is ignored, and an inner end just counts down.
    if (operationGroupCounter_ <= 0) return;
    if (--operationGroupCounter_ > 0) return;
    plat::Ref<KXGenericGroupRenderLayer> keep(this);
    // The counter is back at zero here, so filling the fresh sets reads the list through the
    // normal path, which regroups first if autogrouping is on and stale.
    invalidateRenderSublayersVisualizationAttributesSet();
    if (savedVisualizationAttributes_) {
        auto fresh = plat::make<KXMutableMultipleObjectsAttributeSet>();
        fillVisualizationAttributesSet(fresh.get());
        // The saved set is moved out before the notice goes out, because
        // visualizationAttributesSetDidChange renews a saved set that is still there, and this
        // operation has ended.
        plat::Ref<KXMultipleObjectsAttributeSet> saved = std::move(savedVisualizationAttributes_);
        // Replacing a sublayer by one with the same attributes therefore sends no attribute notice
        // from here, though the bounding-region notice at the end is sent regardless.
        if (!fresh->isEqualToMultipleObjectsAttributeSet(saved.get())) visualizationAttributesSetDidChange(fresh.get());
        savedVisualizationAttributes_ = nullptr;
    }
    if (savedVisualizationMaskAttributes_) {
        auto fresh = plat::make<KXMutableMultipleObjectsAttributeSet>();
        fillVisualizationMaskAttributesSet(fresh.get());
        plat::Ref<KXMultipleObjectsAttributeSet> saved = std::move(savedVisualizationMaskAttributes_);
        if (!fresh->isEqualToMultipleObjectsAttributeSet(saved.get()))
            visualizationMaskAttributesSetDidChange(fresh.get());
        savedVisualizationMaskAttributes_ = nullptr;
    }
    boundingRegionDidChange();
}

void KXGenericGroupRenderLayer::visualizationAttributesSetDidChange(KXMultipleObjectsAttributeSet* set)
{
    KXGenericRenderLayer::visualizationAttributesSetDidChange(set);
    // A change reported while an operation group is open moves the starting point of the
    // comparison, so the end does not report the same change a second time.
    if (savedVisualizationAttributes_) savedVisualizationAttributes_ = visualizationAttributes();
}

void KXGenericGroupRenderLayer::visualizationMaskAttributesSetDidChange(KXMultipleObjectsAttributeSet* set)
{
    KXGenericRenderLayer::visualizationMaskAttributesSetDidChange(set);
    if (savedVisualizationMaskAttributes_) savedVisualizationMaskAttributes_ = visualizationMaskAttributes();
}

std::vector<plat::Ref<KXRenderLayer>> KXGenericGroupRenderLayer::renderSublayers()
{
    std::vector<plat::Ref<KXRenderLayer>> layers;
    for (const KXRenderSublayerRecordRef& record : KXGenericGroupRenderLayer_renderSublayerRecords())
        layers.push_back(record->sublayer);
    return layers;
}

uint32_t KXGenericGroupRenderLayer::renderSublayerCount()
{
    // This counts the list in use: of three sublayers with two merged into a private group it says
    // 2, while records_ holds 3.
    return uint32_t(KXGenericGroupRenderLayer_renderSublayerRecords().size());
}

KXRenderLayer* KXGenericGroupRenderLayer::renderSublayerAtIndex(uint32_t index)
{
    const auto& records = KXGenericGroupRenderLayer_renderSublayerRecords();
    return index < records.size() ? records[index]->sublayer.get() : nullptr;
}

std::string KXGenericGroupRenderLayer::roleOfRenderSublayerAtIndex(uint32_t index)
{
    const auto& records = KXGenericGroupRenderLayer_renderSublayerRecords();
    if (index >= records.size()) return {};
    return records[index]->isPrivate ? std::string(KXPrivateGroupRenderLayerRole) : records[index]->role;
}

bool KXGenericGroupRenderLayer::rootFlagOfRenderSublayerAtIndex(uint32_t index)
{
    const auto& records = KXGenericGroupRenderLayer_renderSublayerRecords();
    return index < records.size() && !records[index]->isPrivate && records[index]->rootFlag;
}

bool KXGenericGroupRenderLayer::transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(uint32_t index)
{
    const auto& records = KXGenericGroupRenderLayer_renderSublayerRecords();
    return index < records.size() && records[index]->transparencyLayerRequirementAdditionFlag;
}

bool KXGenericGroupRenderLayer::isEmpty()
{
    // The list in use is read directly, so asking does not regroup. A group without sublayers
    // counts as empty.
    for (const KXRenderSublayerRecordRef& record : listInUse())
        if (!record->sublayer->isEmpty()) return false;
    return true;
}

bool KXGenericGroupRenderLayer::requiresTransparencyLayer()
{
    const auto& records = KXGenericGroupRenderLayer_renderSublayerRecords();
    if (records.empty()) return KXGenericRenderLayer::requiresTransparencyLayer();
    if (records[0]->sublayer->requiresTransparencyLayer()) return true;
    // Nothing lies beneath the first sublayer inside the group, so its own flag does not count.
    for (size_t i = 1; i < records.size(); ++i) {
        const KXRenderSublayerRecordRef& record = records[i];
        if (record->sublayer->requiresTransparencyLayer()) return true;
        // If neither A nor B above it requires a layer itself, the addition flag on A is ignored,
        // while the same flag on B makes the answer true unless B is empty.
        if (record->transparencyLayerRequirementAdditionFlag && !record->sublayer->isEmpty()) return true;
    }
    return false;
}

KXMultipleObjectsAttributeSet* KXGenericGroupRenderLayer::renderSublayersVisualizationAttributes()
{
    // The set is built on demand and kept until it is invalidated; the autogrouping session is
    // made from this same set.
    if (!sublayersVisualizationAttributes_) {
        auto set = plat::make<KXMutableMultipleObjectsAttributeSet>();
        fillRenderSublayersVisualizationAttributesSet(set.get());
        sublayersVisualizationAttributes_ = set->copySet();
    }
    return sublayersVisualizationAttributes_.get();
}

void KXGenericGroupRenderLayer::fillRenderSublayersVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    for (const KXRenderSublayerRecordRef& record : KXGenericGroupRenderLayer_renderSublayerRecords()) {
        // A root's transform is applied by this group and not by the sublayer, so its geometry
        // attribute has to be added here.
        if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry())
            set->addAttributeForObject(&KXGeometryAttribute::protocol(), record->sublayer->quorObject());
        record->sublayer->addVisualizationAttributesToSet(set);
    }
}

void KXGenericGroupRenderLayer::renderSublayersVisualizationAttributesSetDidChange()
{
    if (autogroupingSession_) {
        // The session watched the dropped set; grouping makes a new one.
        if (autogroups_ && autogroupingValid_) invalidateAutogrouping();
        endAutogroupingSession();
    }
    // The cached set is invalidated before the notice, so an observer that asks again gets one
    // built from the present sublayers.
    invalidateRenderSublayersVisualizationAttributesSet();
    visualizationAttributesSetDidChange(nullptr);
}

void KXGenericGroupRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->unionMultipleObjectsAttributeSet(renderSublayersVisualizationAttributes());
}

void KXGenericGroupRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    for (const KXRenderSublayerRecordRef& record : KXGenericGroupRenderLayer_renderSublayerRecords()) {
        if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry())
            set->addAttributeForObject(&KXGeometryAttribute::protocol(), record->sublayer->quorObject());
        record->sublayer->addVisualizationMaskAttributesToSet(set);
    }
}

void KXGenericGroupRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // This goes over records_ even while private groups are in use, matching the links that
    // postAddRenderSublayerRecord makes.
    for (const KXRenderSublayerRecordRef& record : records_)
        if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry())
            set->addAttributeForObject(&KXGeometryAttribute::protocol(), record->sublayer->quorObject());
}

bool KXGenericGroupRenderLayer::unionBoundingRegionOfSublayerAtIndex(uint32_t index, KXMutableRegion* region)
{
    const KXRenderSublayerRecordRef& record = listInUse()[index];
    if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry()) {
        // A scratch region takes the sublayer's area, so that the transform moves this area alone
        // and not what the caller's region has already collected.
        auto own = KXMutableRegion::region();
        bool added = record->sublayer->unionBoundingRegionWithRegion(own.get());
        if (added) region->addRegion(own->applyAffineTransform(record->rootTransform()));
        return added;
    }
    return record->sublayer->unionBoundingRegionWithRegion(region);
}

plat::Ref<KXRegion> KXGenericGroupRenderLayer::calculateBoundingRegion()
{
    auto region = KXMutableRegion::region();
    // Taking the count through the accessor settles a pending regrouping first, and the loop then
    // indexes the resulting list.
    uint32_t count = uint32_t(KXGenericGroupRenderLayer_renderSublayerRecords().size());
    for (uint32_t i = 0; i < count; ++i) unionBoundingRegionOfSublayerAtIndex(i, region.get());
    return region->copyRegion();
}

bool KXGenericGroupRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    bool any = false;
    uint32_t count = uint32_t(KXGenericGroupRenderLayer_renderSublayerRecords().size());
    // The call stands before "|| any", so the remaining sublayers are still asked, and still add
    // their areas, after one has said yes.
    for (uint32_t i = 0; i < count; ++i)
        any = unionBoundingRegionOfConcreteAttributeSetInSublayerAtIndex(attributes, object, info, i, region) || any;
    return any;
}

// A private group is passed the question unchanged. A change of the root's own geometry takes the
// sublayer's whole area. Another change under a root with geometry is measured in the sublayer's
// coordinates and then transformed, and in the remaining case the sublayer answers directly. The
// region may come in null and is created when first needed.
bool KXGenericGroupRenderLayer::unionBoundingRegionOfConcreteAttributeSetInSublayerAtIndex(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, uint32_t index,
    plat::Ref<KXMutableRegion>& region)
{
    KXRenderSublayerRecordRef record = listInUse()[index];
    KXRenderLayer* sublayer = record->sublayer.get();
    if (record->isPrivate)
        return sublayer->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(attributes, object, info, region);
    KXGeometryAttributes* geometry = record->rootFlag ? record->resolvedRootGeometry() : nullptr;
    // Objects are matched by identifier, not by pointer. Moving the root moves everything the
    // sublayer draws, so the whole area is affected even if the sublayer does not depend on
    // geometry itself.
    bool ownGeometryChange = record->rootFlag && object && sublayer->quorObject()
        && object->quorIdentifier() == sublayer->quorObject()->quorIdentifier()
        && attributes->containsProtocol(&KXGeometryAttribute::protocol());
    if (ownGeometryChange) {
        if (geometry) {
            auto own = KXMutableRegion::region();
            if (!sublayer->unionBoundingRegionWithRegion(own.get())) return false;
            own->applyAffineTransform(record->rootTransform());
            if (!region) region = KXMutableRegion::region();
            region->addRegion(own.get());
            return true;
        }
        if (!region) region = KXMutableRegion::region();
        return sublayer->unionBoundingRegionWithRegion(region.get());
    }
    if (geometry) {
        // Starting from null tells an answer with an area from one without. A yes without an area
        // is passed on with the caller's region untouched.
        plat::Ref<KXMutableRegion> own;
        if (!sublayer->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(attributes, object, info, own))
            return false;
        if (!own) return true;
        own->applyAffineTransform(record->rootTransform());
        if (!region) region = KXMutableRegion::region();
        region->addRegion(own.get());
        return true;
    }
    return sublayer->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(attributes, object, info, region);
}

void KXGenericGroupRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    plat::Ref<KXGenericGroupRenderLayer> keep(this);
    // A pending regrouping happens here, before the counter below forbids it.
    uint32_t count = uint32_t(KXGenericGroupRenderLayer_renderSublayerRecords().size());
    // Regrouping is held off for the whole pass, so the indexes given to the delegate keep their
    // meaning even if drawing makes the grouping stale. The loop still checks the current size, as
    // the list may shrink meanwhile.
    ++sublayersDrawingCounter_;
    for (uint32_t i = 0; i < count && i < listInUse().size(); ++i)
        drawRegionOfRenderSublayerAtIndex(region, i, delegate);
    --sublayersDrawingCounter_;
}

// Takes the region from the group's coordinates into the sublayer's with the inverse root
// transform, then cuts it to the sublayer's bounds. Under a shift of (5, 0), the 10 by 10 area at
// (5, 0) becomes the one at (0, 0). A null region, or a sublayer without a bounding region, gives
// an empty part.
plat::Ref<KXMutableRegion> KXGenericGroupRenderLayer::sublayerPartOfRegion(
    const KXRenderSublayerRecordRef& record, const KXRegion* region)
{
    auto part = region ? region->mutableCopyRegion() : KXMutableRegion::region();
    if (record->rootFlag && record->resolvedRootGeometry()) {
        plat::AffineTransform t = record->rootTransform();
        // A transform that cannot be inverted is applied as it is.
        part->applyAffineTransform(invertible(t) ? plat::transformInvert(t) : t);
    }
    KXRegion* bounds = record->sublayer->boundingRegion();
    if (!bounds) return KXMutableRegion::region();
    part->intersectRegion(bounds);
    return part;
}

void KXGenericGroupRenderLayer::drawRegionOfRenderSublayerAtIndex(
    const KXRegion* region, uint32_t index, KXRenderLayerDelegate* delegate)
{
    plat::AutoreleasePool pool;
    if (index >= listInUse().size()) return;
    // The copied reference keeps the record and its sublayer alive through the drawing even if the
    // list changes meanwhile.
    KXRenderSublayerRecordRef record = listInUse()[index];
    // Declared outside the function below, which returns a plain pointer to it that must stay
    // valid while the drawing goes on.
    plat::Ref<KXMutableRegion> part;
    drawRegionOfRenderSublayer(record->sublayer.get(), index, region, record->rootTransform(), delegate,
        [&]() -> std::optional<const KXRegion*> {
            part = sublayerPartOfRegion(record, region);
            if (part->isEmpty()) return std::nullopt;
            return part.get();
        });
}

// The delegate is asked in stages: whether to render, with the group's region, and whether to
// draw, with the sublayer's part. It is then told of the drawing and lastly of the rendering. The
// last notice comes even when the part is empty or drawing was declined, but not after a refusal
// in the first stage.
void KXGenericGroupRenderLayer::drawRegionOfRenderSublayer(KXRenderLayer* sublayer, uint32_t index,
    const KXRegion* region, const plat::AffineTransform& transform, KXRenderLayerDelegate* delegate,
    const SublayerPartFunction& partOf, const SublayerDrawFunction& drawPart)
{
    plat::Ref<KXRenderLayerDelegate> sublayerDelegate
        = delegate ? delegate->delegateForRenderSublayerAtIndex(index) : nullptr;
    if (sublayerDelegate && !sublayerDelegate->renderLayerShouldBeRenderedInRegion(region)) return;
    // The part is worked out after the delegate's first answer, so a refused sublayer costs no
    // region work.
    if (std::optional<const KXRegion*> part = partOf()) {
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        if (context) {
            context->saveGState();
            context->concatCTM(transform);
        }
        if (!sublayerDelegate || sublayerDelegate->renderLayerShouldBeDrawnInRegionIntoRenderCache(*part, false)) {
            // This inner save undoes what the drawing changes, so the delegate's notice meets the
            // context with the sublayer's transform still in place. Without a current context the
            // drawing call is made all the same.
            if (context) context->saveGState();
            if (drawPart)
                drawPart(*part, sublayerDelegate.get());
            else
                sublayer->drawRegionWithDelegate(*part, sublayerDelegate.get());
            if (context) context->restoreGState();
            if (sublayerDelegate) sublayerDelegate->renderLayerIsDrawnInRegionIntoRenderCache(*part, false);
        }
        if (context) context->restoreGState();
    }
    if (sublayerDelegate) sublayerDelegate->renderLayerIsRenderedInRegion(region);
}

plat::Ref<KXRenderLayer> KXGenericGroupRenderLayer::copyRemovingRenderSublayers()
{
    // Subclasses with state of their own override this to copy it.
    return plat::make<KXGenericGroupRenderLayer>(quorObject(), capacity_, cachingPolicy());
}

bool KXGenericGroupRenderLayer::willCacheRenderingInRegionWithTransformationIntent(
    const KXRegion* region, const KXTransformationIntent* intent, int influence, bool force)
{
    if (KXGenericRenderLayer::willCacheRenderingInRegionWithTransformationIntent(region, intent, influence, force))
        return true;
    // With force the base class's answer is final and the sublayers are not asked.
    if (force) return false;
    // Influence 1 says yes as soon as one sublayer caches; 2 needs caching from each sublayer with
    // a part in the region, and also says yes when none has a part. If one of two sublayers
    // caches, 1 gives true and 2 gives false.
    if (influence != 1 && influence != 2) return false;
    for (const KXRenderSublayerRecordRef& record : KXGenericGroupRenderLayer_renderSublayerRecords()) {
        plat::Ref<KXMutableRegion> part = sublayerPartOfRegion(record, region);
        if (part->isEmpty()) continue;
        bool caches = record->sublayer->willCacheRenderingInRegionWithTransformationIntent(
            part.get(), intent, influence, false);
        if (influence == 2 && !caches) return false;
        if (influence == 1 && caches) return true;
    }
    return influence == 2;
}

void KXGenericGroupRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    if (!validness && !evaluator && !includeScaling && !includeSkewing && !includeRotation
        && !includeDevicePointAligning)
        return;
    // These are the neutral values of the merging below, so they are also the result when no
    // sublayer has a part in the region.
    if (validness) *validness = 1.0f;
    if (evaluator) *evaluator = nullptr;
    for (bool* flag : { includeScaling, includeSkewing, includeRotation, includeDevicePointAligning })
        if (flag) *flag = false;
    for (const KXRenderSublayerRecordRef& record : KXGenericGroupRenderLayer_renderSublayerRecords()) {
        plat::Ref<KXMutableRegion> part = sublayerPartOfRegion(record, region);
        if (part->isEmpty()) continue;
        // A sublayer is judged under the transform it is drawn with, its root transform combined
        // with the group's.
        plat::AffineTransform sublayerTransform = plat::transformConcat(record->rootTransform(), transform);
        float v = 1;
        plat::Ref<KXRenderCacheValidnessEvaluator> e;
        bool s = false, k = false, r = false, a = false;
        // Pointers are passed on just for what was asked of this layer, so a sublayer can leave
        // out the rest.
        record->sublayer->getRenderCacheValidness(validness ? &v : nullptr, evaluator ? &e : nullptr,
            includeScaling ? &s : nullptr, includeSkewing ? &k : nullptr, includeRotation ? &r : nullptr,
            includeDevicePointAligning ? &a : nullptr, part.get(), sublayerTransform, intent);
        // The weakest sublayer decides: 0.8 and 0.5 give 0.5. Evaluators are merged one after the
        // other, and a flag is set once a single sublayer sets it.
        if (validness) *validness = std::min(*validness, v);
        if (evaluator && e)
            *evaluator = *evaluator ? (*evaluator)->validnessEvaluatorByMergingWithValidnessEvaluator(e.get()) : e;
        if (includeScaling) *includeScaling = *includeScaling || s;
        if (includeSkewing) *includeSkewing = *includeSkewing || k;
        if (includeRotation) *includeRotation = *includeRotation || r;
        if (includeDevicePointAligning) *includeDevicePointAligning = *includeDevicePointAligning || a;
    }
}

void KXGenericGroupRenderLayer::renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*)
{
    // Inside an operation group the notice is dropped, since the closing end compares the complete
    // sets. Grouping raises the same counter, so its own rearranging stays silent too.
    if (operationGroupCounter_ == 0) renderSublayersVisualizationAttributesSetDidChange();
}

void KXGenericGroupRenderLayer::renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*)
{
    if (operationGroupCounter_ == 0) visualizationMaskAttributesSetDidChange(nullptr);
}

void KXGenericGroupRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer*)
{
    if (operationGroupCounter_ != 0) return;
    // Grouping rests on overlap and area, so a changed outline makes it stale.
    if (autogroups_ && autogroupingValid_) invalidateAutogrouping();
    boundingRegionDidChange();
}

void KXGenericGroupRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    // The request is handed on to this layer's own observers, so it climbs through nested groups.
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

std::string KXGenericGroupRenderLayer::sublayersDescription() const
{
    // The text is made from records_, so describing a layer does not regroup it, and the private
    // groups in use do not appear.
    if (records_.empty()) return " ";
    std::string text;
    for (size_t i = 0; i < records_.size(); ++i) {
        const KXRenderSublayerRecordRef& record = records_[i];
        text += plat::format(
            "%@\n\t%@ {is quor-object's root: %@; adds transparency layer requirement to neighbours: %@;}",
            { i ? "," : "", record->sublayer->description(), record->rootFlag ? "YES" : "NO",
                record->transparencyLayerRequirementAdditionFlag ? "YES" : "NO" });
    }
    return text + "\n";
}

QUOR_DEFINE_CLASS(KXGenericGroupRenderLayer, "KXGenericGroupRenderLayer", [](plat::Class& c) {
    c.method("KXGenericGroupRenderLayer_rootGeometryAttributeDidChange:",
        &KXGenericGroupRenderLayer::KXGenericGroupRenderLayer_rootGeometryAttributeDidChange);
    c.method("KXGenericGroupRenderLayer_renderSublayersAutogroupingAttributesWillBeginDidEndChangeContinuously:",
        &KXGenericGroupRenderLayer::
            KXGenericGroupRenderLayer_renderSublayersAutogroupingAttributesWillBeginDidEndChangeContinuously);
    c.method("KXGenericGroupRenderLayer_renderSublayersAutogroupingAttributesDidChangeContinuously:",
        &KXGenericGroupRenderLayer::
            KXGenericGroupRenderLayer_renderSublayersAutogroupingAttributesDidChangeContinuously);
})

// Autogrouping.

void KXGenericGroupRenderLayer::setAutogroupsRenderSublayersForEfficientCaching(bool autogroups)
{
    // Asking for the present state does nothing, which keeps the root geometry observers from
    // being added a second time.
    if (autogroups && !autogroups_)
        enableAutogroupingOfRenderSublayersForEfficientCaching();
    else if (!autogroups && autogroups_)
        disableAutogroupingOfRenderSublayersForEfficientCaching();
}

void KXGenericGroupRenderLayer::enableAutogroupingOfRenderSublayersForEfficientCaching()
{
    autogroups_ = true;
    // The list itself is left alone here; the next read outside an operation or drawing does the
    // grouping.
    autogroupingValid_ = false;
    // The session that watches continuous changes is made by the first grouping, for the
    // list it builds.
    for (const KXRenderSublayerRecordRef& record : records_) observeRootGeometry(record, true);
}

void KXGenericGroupRenderLayer::disableAutogroupingOfRenderSublayersForEfficientCaching()
{
    for (const KXRenderSublayerRecordRef& record : records_) observeRootGeometry(record, false);
    if (autogroupingSession_) {
        if (autogroupingValid_ && grouped_) {
            stopObservingExpectedAttributes();
            autogroupingValid_ = false;
        }
        endAutogroupingSession();
    }
    stopObservingExpectedAttributes();
    expectedContinuousChanges_ = nullptr;
    // A grouped list may still be in use at this point. The accessor notices that autogrouping is
    // off while grouped_ is true and goes back to records_.
    autogroups_ = false;
}

void KXGenericGroupRenderLayer::observeRootGeometry(const KXRenderSublayerRecordRef& record, bool observe)
{
    if (record->isPrivate || !record->rootFlag || !record->resolvedRootGeometry()) return;
    KXAttributeObserving* controller = record->rootGeometry->attributeObservingController();
    if (!controller) return;
    // Adding and removing must name the same selector, kind of change and attribute, or the
    // removal would not find the observer.
    if (observe)
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, rootGeometrySelector(),
            KXActualDidAttributeChanges, &KXGeometryAttribute::protocol(), kAutogroupingPriority);
    else
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, rootGeometrySelector(), KXActualDidAttributeChanges, &KXGeometryAttribute::protocol());
}

void KXGenericGroupRenderLayer::stopObservingExpectedAttributes()
{
    if (!expectedContinuousChanges_) return;
    // The set is what remembers which attributes are followed, so the observer has to be removed
    // through it before it is emptied.
    expectedContinuousChanges_->removeObserverSelectorOfChanges(
        this, continuousDidChangeSelector(), KXActualDidAttributeChanges);
    expectedContinuousChanges_->removeAllAttributes();
}

// Marks the grouping stale without touching the list in use. The followed attributes are dropped,
// since one invalidation is enough until the next grouping.
void KXGenericGroupRenderLayer::invalidateAutogrouping()
{
    if (grouped_) stopObservingExpectedAttributes();
    autogroupingValid_ = false;
}

void KXGenericGroupRenderLayer::startAutogroupingSession()
{
    // A session that still runs was made for the current list and is kept; switchListInUse ends it
    // when the list changes.
    if (autogroupingSession_) return;
    // The grouping code calls this with the operation counter raised, so reading the set cannot
    // start another grouping.
    KXMultipleObjectsAttributeSet* set = renderSublayersVisualizationAttributes();
    autogroupingSession_ = set
        ? set->sharedObservingSessionForChangesWithPriority(kContinuousChangeKinds, kAutogroupingPriority)
        : nullptr;
    if (autogroupingSession_) autogroupingSession_->addObserverSelector(this, continuousBeginEndSelector());
}

void KXGenericGroupRenderLayer::endAutogroupingSession()
{
    if (!autogroupingSession_) return;
    autogroupingSession_->removeObserverSelector(this, continuousBeginEndSelector());
    autogroupingSession_ = nullptr;
}

// Moves the sublayer observation from the old list to the new one, leaving alone what is in both.
// In balance, 1 means still to be observed and 0 already observed. Going from A, B, C to P, C: A
// and B lose the observer, C drops to 0, and P alone gains one. The list comes by value because
// callers also pass records_ itself.
void KXGenericGroupRenderLayer::switchListInUse(std::vector<KXRenderSublayerRecordRef> list, bool grouped)
{
    std::unordered_map<const KXRenderLayer*, int> balance;
    for (const KXRenderSublayerRecordRef& record : list) balance[record->sublayer.get()] = 1;
    // This loop has to come before grouped_ changes, since listInUse() must still name the old
    // list.
    for (const KXRenderSublayerRecordRef& record : listInUse()) {
        auto found = balance.find(record->sublayer.get());
        if (found == balance.end())
            record->sublayer->removeObserver(this);
        else
            found->second = 0;
    }
    for (const KXRenderSublayerRecordRef& record : list)
        if (balance[record->sublayer.get()] == 1) {
            record->sublayer->addObserver(this);
            // A sublayer that stands twice in the new list is thus observed once.
            balance[record->sublayer.get()] = 0;
        }
    grouped_ = grouped;
    // Dropping the old grouped list may release private group layers, whose end also clears their
    // entries in the registry.
    if (grouped)
        groupedRecords_ = std::move(list);
    else
        groupedRecords_.clear();
    // The sublayers' attributes are those of the new list; the session watched the old one.
    endAutogroupingSession();
    invalidateRenderSublayersVisualizationAttributesSet();
}

void KXGenericGroupRenderLayer::KXGenericGroupRenderLayer_ungroupRenderSublayersFromEfficientCaching()
{
    // The counter is raised directly and not through beginRenderSublayersOperationGroup: the leaf
    // sublayers stay the same, so no sets are saved and no change notices follow.
    ++operationGroupCounter_;
    switchListInUse(records_, false);
    --operationGroupCounter_;
    autogroupingValid_ = true;
}

// A record is excluded while attributes that concern its sublayer change temporarily or
// continuously. mayBeBypassed turns false when size, scale, rotation, skew or offset is among
// them: the area is then unsettled, and later records may not join groups beneath it.
bool KXGenericGroupRenderLayer::KXGenericGroupRenderLayer_shouldExcludeRenderSublayerRecordFromAutogrouping(
    const KXRenderSublayerRecordRef& record, bool* mayBeBypassed)
{
    static const plat::Protocol* const moving[] = { &KXWidthAttribute::protocol(), &KXHeightAttribute::protocol(),
        &KXHorizontalScaleAttribute::protocol(), &KXVerticalScaleAttribute::protocol(),
        &KXWidthScaleAttribute::protocol(), &KXHeightScaleAttribute::protocol(), &KXRotationAngleAttribute::protocol(),
        &KXSkewAngleAttribute::protocol(), &KXHorizontalOffsetAttribute::protocol(),
        &KXVerticalOffsetAttribute::protocol() };
    *mayBeBypassed = true;
    KXMultipleObjectsAttributeSet* attributes = record->sublayer->visualizationAttributes();
    if (!attributes) return false;
    for (const plat::Ref<plat::Object>& object : attributes->allObjects()) {
        // Each object is asked through its own controller: a root's geometry controller knows
        // nothing of the other objects a layer may depend on.
        KXAttributeObserving* controller = KXAttributeObservingControllerOf(object.get());
        if (!controller) continue;
        // Temporary and continuous changes are gathered in one set, so the tests below treat them
        // alike.
        std::vector<const plat::Protocol*> changing;
        for (const plat::Ref<NSEProtocolSet>& part :
            { controller->attributesChangedTemporary(), controller->attributesBeingChangedContinuously() })
            for (const plat::Protocol* p : part->allProtocols())
                if (p) changing.push_back(p);
        if (changing.empty()) continue;
        auto set = plat::make<NSEProtocolSet>(NSEProtocolArray(changing));
        // These attributes exclude the record without asking whether the sublayer's own set
        // contains them, because a root's transform is applied outside the sublayer.
        for (const plat::Protocol* p : moving)
            if (set->containsProtocol(p)) {
                *mayBeBypassed = false;
                return true;
            }
        // A flip excludes the record too, but mayBeBypassed stays true and later records can still
        // pass it. Other changes count unless the sublayer's set excludes them for that object.
        if (set->containsProtocol(&KXHorizontalFlipAttribute::protocol())
            || set->containsProtocol(&KXVerticalFlipAttribute::protocol())
            || !attributes->excludesAttributeSetForObject(set.get(), object.get()))
            return true;
    }
    return false;
}

namespace {

// Whether the leaves of a private group can be made one contiguous run of `target`, in the
// group's order, by moving records only past bypassable records they do not overlap. Reorders
// `target` as it goes (only by moves that passed their checks).
bool areSharedSubrecords(const std::vector<KXRenderSublayerRecordRef>& subrecords,
    std::vector<KXRenderSublayerRecordRef>& target, const BypassableSet& bypassable, size_t& first, size_t& last,
    const std::function<const std::vector<KXRenderSublayerRecordRef>&(KXRenderLayer*)>& privateList)
{
    constexpr size_t none = size_t(-1);
    // Follows the group's leaves in order while the run from first to last grows in target. For
    // leaves A, C, B and target A, B, C: A starts the run at 0, C at 2 is swapped with B, and B
    // then follows at 2. The swap needs B to be bypassable and clear of C.
    for (const KXRenderSublayerRecordRef& record : subrecords) {
        if (record->isPrivate) {
            // first and last go along by reference, so the leaves of a nested group extend the
            // same run.
            if (!areSharedSubrecords(privateList(record->sublayer.get()), target, bypassable, first, last, privateList))
                return false;
            continue;
        }
        size_t j = 0;
        while (j < target.size() && target[j]->sublayer != record->sublayer) ++j;
        if (j == target.size()) return false;
        if (first == none) {
            first = last = j;
            continue;
        }
        // A leaf found before or inside the run means the order changed since the group was made.
        if (j <= last) return false;
        plat::Ref<KXMutableRegion> own = regionOfRecord(record);
        // Each swap reverses the drawing order of two neighbours, which cannot show as long as
        // they do not overlap.
        while (j - 1 > last) {
            const KXRenderSublayerRecordRef& previous = target[j - 1];
            if (!bypassable.count(previous->sublayer.get()) || regionOfRecord(previous)->intersectsRegion(own.get()))
                return false;
            std::swap(target[j], target[j - 1]);
            --j;
        }
        ++last;
    }
    return true;
}

} // namespace

void KXGenericGroupRenderLayer::KXGenericGroupRenderLayer_groupRenderSublayersForEfficientCaching()
{
    plat::Ref<KXGenericGroupRenderLayer> keep(this);
    // Raised for the whole grouping, so notices from sublayers are ignored and calls to the
    // accessor return the list as it stands.
    ++operationGroupCounter_;
    {
        plat::AutoreleasePool pool;
        std::vector<GroupRecord> groups;
        BypassableSet bypassable;
        bool merged = false;

        // Phase 1: each record joins the farthest earlier group it overlaps, directly or through
        // the groups in between, while the merged rectangle covers no more than its parts.
        for (const KXRenderSublayerRecordRef& record : records_) {
            plat::AutoreleasePool recordPool;
            bool mayBeBypassed = true;
            if (KXGenericGroupRenderLayer_shouldExcludeRenderSublayerRecordFromAutogrouping(record, &mayBeBypassed)) {
                // An excluded record gets an entry that no other record can join. It also stays
                // out of bypassable, so the reuse check in phase 2 does not move leaves past it.
                groups.push_back({ { record }, nullptr, {}, 0, false, mayBeBypassed });
                continue;
            }
            bypassable.insert(record->sublayer.get());
            if (groups.empty()) {
                groups.push_back({ { record }, nullptr, {}, 0, true, true });
                continue;
            }
            // accumulated is the record together with the overlapping groups met so far, and best
            // is the last state in which merging paid off. They begin as one object and part when
            // a step does not pay.
            plat::Ref<KXMutableRegion> accumulated = regionOfRecord(record);
            plat::Ref<KXMutableRegion> best = accumulated;
            plat::Rect own = accumulated->boundingRect();
            plat::Rect bestRect = own, runRect = own;
            double bestArea = areaOf(own), runArea = bestArea;
            size_t bestIndex = size_t(-1);
            std::vector<size_t> candidates;
            for (size_t k = groups.size(); k-- > 0;) {
                GroupRecord& group = groups[k];
                // Joining a group farther back would put the record beneath this entry, which is
                // ruled out while the entry's area is unsettled.
                if (!group.bypassable) break;
                group.computeRegion();
                // There is no overlap with what has been gathered, so the search can go on past
                // this entry.
                if (!group.region->intersectsRegion(accumulated.get())) continue;
                // Overlap with an entry that takes no members ends the search, as the record has
                // to stay above it.
                if (!group.groupable) break;
                // Two 10 by 10 areas at (0, 0) and (5, 0) sum to 200 and unite to 15 by 10, or
                // 150, so merging pays. At (0, 0) and (5, 5) the union is 15 by 15, or 225 against
                // 200, and this step alone does not pay.
                double sum = runArea + group.area;
                plat::Rect united = plat::rectUnion(runRect, group.rect);
                double unitedArea = areaOf(united);
                // best must not grow by a group that was turned down, so accumulated becomes a
                // copy as soon as the two diverge.
                if (accumulated == best && sum < unitedArea) accumulated = best->mutableCopyRegion();
                accumulated->addRegion(group.region.get());
                // The run grows even when the step did not pay, because a farther group can make
                // up for it. After a union of 225, a group covering the same 15 by 15 square gives
                // a sum of 450 and a union of 225, and the group in between joins as well.
                runRect = united;
                if (unitedArea <= sum) {
                    // This is the position the group takes in candidates, where it is added just
                    // below.
                    bestIndex = candidates.size();
                    best = accumulated;
                    bestRect = united;
                    bestArea = unitedArea;
                }
                candidates.push_back(k);
                runArea = unitedArea;
            }
            if (bestIndex == size_t(-1)) {
                // The record's region is already known and goes along, so computeRegion has
                // nothing left to do for this entry.
                groups.push_back({ { record }, best, bestRect, bestArea, true, mayBeBypassed });
                continue;
            }
            // With candidates 4, 2, 0 and the best being 0, entries 2 and 4 are appended to entry
            // 0 in that order and the record comes last, so overlapping content keeps its drawing
            // order. Candidates beyond the best are left alone.
            size_t targetIndex = candidates[bestIndex];
            // The candidates nearer to the record, farthest first (ascending positions).
            std::vector<size_t> merging(candidates.begin(), candidates.begin() + long(bestIndex));
            std::sort(merging.begin(), merging.end());
            GroupRecord& target = groups[targetIndex];
            for (size_t index : merging) {
                GroupRecord& other = groups[index];
                target.content.insert(target.content.end(), other.content.begin(), other.content.end());
                if (!other.bypassable) target.bypassable = false;
            }
            target.content.push_back(record);
            if (!mayBeBypassed) target.bypassable = false;
            target.region = best;
            target.rect = bestRect;
            target.area = bestArea;
            // Erasing from the highest position down keeps the remaining positions right. The
            // target lies before the erased entries, as candidates were collected in descending
            // order.
            for (auto it = merging.rbegin(); it != merging.rend(); ++it) groups.erase(groups.begin() + long(*it));
            merged = true;
        }

        // Phase 2: each merged run becomes a private group layer, an existing one when another
        // group already made one of the same sublayers.
        if (merged) {
            std::vector<KXRenderSublayerRecordRef> list;
            auto privateList = [](KXRenderLayer* layer) -> const std::vector<KXRenderSublayerRecordRef>& {
                return static_cast<KXGenericGroupRenderLayer*>(layer)->records_;
            };
            for (GroupRecord& group : groups) {
                if (group.content.size() == 1) {
                    list.push_back(group.content[0]);
                    continue;
                }
                uint32_t n = uint32_t(group.content.size());
                KXRenderSublayerRecordRef shared;
                // The registry also knows the private groups of this layer's previous grouping,
                // which the list in use still holds, so an unchanged run can get its old layer
                // back.
                if (auto* registry = KXGenericGroupRenderLayer_KXPrivateGroupRenderLayerRegistry::shared(false)) {
                    std::unordered_map<KXRenderSublayerRecord*, std::pair<KXRenderSublayerRecordRef, uint32_t>> counts;
                    for (const KXRenderSublayerRecordRef& record : group.content)
                        registry->addSharedPrivateGroupRenderSublayerRecordsWithRenderLayer(
                            record->sublayer.get(), counts);
                    for (auto& [key, entry] : counts) {
                        const KXRenderSublayerRecordRef& candidate = entry.first;
                        // The private group must hold exactly this run's leaves. For a run A, B,
                        // C, a group of A, B counts 2 and fails against n = 3, and a group of A,
                        // B, C, D counts 3 and fails against its own leafCount of 4.
                        if (entry.second < 2 || entry.second != candidate->leafCount || candidate->leafCount != n)
                            continue;
                        // Each candidate is checked on a fresh copy, because a check that fails
                        // may already have reordered it.
                        std::vector<KXRenderSublayerRecordRef> target = group.content;
                        size_t first = size_t(-1), last = size_t(-1);
                        if (areSharedSubrecords(
                                privateList(candidate->sublayer.get()), target, bypassable, first, last, privateList)) {
                            shared = candidate;
                            break;
                        }
                    }
                }
                if (!shared) {
                    auto layer = plat::make<KXGenericGroupRenderLayer>(
                        quorObject(), 0, KXRenderLayerCachingPolicyCacheIfAnySublayerCaches);
                    layer->beginRenderSublayersOperationGroup();
                    // The records are shared with the outer list and not copied, so geometry
                    // already looked up is reused. As records_ is filled directly,
                    // postAddRenderSublayerRecord has to be called for each record here.
                    layer->records_ = group.content;
                    for (const KXRenderSublayerRecordRef& record : layer->records_)
                        layer->postAddRenderSublayerRecord(record);
                    layer->endRenderSublayersOperationGroup();
                    shared = std::make_shared<KXRenderSublayerRecord>();
                    shared->sublayer = layer;
                    shared->role = KXPrivateGroupRenderLayerRole;
                    shared->isPrivate = true;
                    // A private group has no root geometry to look up, because it applies the
                    // transforms of its own records.
                    shared->geometryResolved = true;
                    shared->leafCount = n;
                    KXGenericGroupRenderLayer_KXPrivateGroupRenderLayerRegistry::shared(true)
                        ->sharePrivateGroupRenderSublayerRecord(shared);
                }
                list.push_back(shared);
            }
            switchListInUse(std::move(list), true);
        } else if (grouped_) {
            // No merge pays any more, so the plain list comes back into use and this layer lets go
            // of its private groups.
            switchListInUse(records_, false);
        }
        // Set even if nothing was merged, so that reading the list does not repeat the search
        // until something marks it stale.
        autogroupingValid_ = true;
        startAutogroupingSession();
    }
    --operationGroupCounter_;
}

// Keeps the groups while a continuous change has merely been announced. The start makes this layer
// follow the attributes, the first real change marks the grouping stale, and the end either stops
// the following or asks for a regrouping.
void KXGenericGroupRenderLayer::
    KXGenericGroupRenderLayer_renderSublayersAutogroupingAttributesWillBeginDidEndChangeContinuously(
        KXAttributeNotification* notification)
{
    plat::Object* object = notification->object();
    if (notification->attributeChange() == KXAttributeWillBeginChangeContinuously) {
        // Nothing regroups yet: a continuous change that ends without an actual one costs nothing.
        if (!autogroupingValid_ || !grouped_) return;
        if (!expectedContinuousChanges_)
            expectedContinuousChanges_ = plat::make<KXMutableMultipleObjectsAttributeSet>();
        KXAttributeObserving* controller = KXAttributeObservingControllerOf(object);
        if (!controller) return;
        for (const plat::Protocol* attribute : notification->attributeProtocolSet()->allProtocols()) {
            // The list ends with a null.
            if (!attribute || expectedContinuousChanges_->containsAttributeForObject(attribute, object)) continue;
            // From here on the first real change of this attribute marks the grouping stale, and
            // the next grouping decides afresh which sublayers to leave out.
            controller->addObserverSelectorOfChangesOfAttributeWithPriority(
                this, continuousDidChangeSelector(), KXActualDidAttributeChanges, attribute, kAutogroupingPriority);
            // Recorded so that a repeated start does not add the observer twice and the end knows
            // what to remove.
            expectedContinuousChanges_->addAttributeForObject(attribute, object);
        }
        return;
    }
    // A stale grouping looks at the current changes afresh when it is rebuilt, so nothing needs
    // doing here.
    if (!autogroupingValid_) return;
    plat::Ref<NSEProtocolSet> expected
        = expectedContinuousChanges_ ? expectedContinuousChanges_->attributesForObject(object) : nullptr;
    KXAttributeObserving* controller = KXAttributeObservingControllerOf(object);
    // The first real change empties the followed set, so finding the ended attributes in it means
    // that none came. A rotation that starts and ends without turning anything keeps the groups;
    // one that did turn finds the set emptied and, once the list has been regrouped, falls through
    // to the invalidation below.
    if (grouped_ && expected && controller
        && notification->attributeProtocolSet()->isSubsetOfProtocolSet(expected.get())) {
        // Attributes that the controller still lists as changing continuously stay followed.
        plat::Ref<NSEProtocolSet> still = controller->attributesBeingChangedContinuously();
        for (const plat::Protocol* attribute : notification->attributeProtocolSet()->allProtocols()) {
            if (!attribute || still->containsProtocol(attribute)) continue;
            controller->removeObserverSelectorOfChangesOfAttribute(
                this, continuousDidChangeSelector(), KXActualDidAttributeChanges, attribute);
            expectedContinuousChanges_->removeAttributeForObject(attribute, object);
        }
        return;
    }
    // The ended change may let excluded sublayers join groups.
    stopObservingExpectedAttributes();
    autogroupingValid_ = false;
}

void KXGenericGroupRenderLayer::KXGenericGroupRenderLayer_renderSublayersAutogroupingAttributesDidChangeContinuously(
    KXAttributeNotification*)
{
    // One real change is enough: the observers go, and regrouping is left to the next read, which
    // can leave out sublayers that are changing.
    stopObservingExpectedAttributes();
    autogroupingValid_ = false;
}

void KXGenericGroupRenderLayer::KXGenericGroupRenderLayer_rootGeometryAttributeDidChange(
    KXAttributeNotification* notification)
{
    // A stale grouping cannot become more stale, so the controller need not be asked.
    if (!autogroupingValid_) return;
    KXAttributeObserving* controller = KXAttributeObservingControllerOf(notification->object());
    if (!controller) return;
    // Continuous changes are followed through the session.
    if (notification->attributeProtocolSet()->isSubsetOfProtocolSet(
            controller->attributesBeingChangedContinuously().get()))
        return;
    // A change outside a continuous one, such as a single move, can alter which records overlap.
    invalidateAutogrouping();
}
