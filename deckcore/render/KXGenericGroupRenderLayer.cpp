#include "deckcore/render/KXGenericGroupRenderLayer.h"

#include "deckcore/node/KXGeometryAttributes.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <cmath>

namespace {

bool invertible(const plat::AffineTransform& t)
{
    for (double v : { t.a, t.b, t.c, t.d, t.tx, t.ty })
        if (!std::isfinite(v)) return false;
    return plat::transformIsInvertible(t);
}

} // namespace

KXGeometryAttributes* KXRenderSublayerRecord::resolvedRootGeometry()
{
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
    KXGeometryAttributes* geometry = rootFlag ? resolvedRootGeometry() : nullptr;
    return geometry ? geometry->affineTransform() : plat::transformIdentity();
}

KXGenericGroupRenderLayer::KXGenericGroupRenderLayer(plat::Object* quorObject, uint32_t capacity, int32_t cachingPolicy)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , capacity_(capacity)
{
}

KXGenericGroupRenderLayer::~KXGenericGroupRenderLayer()
{
    for (const KXRenderSublayerRecordRef& record : records_) record->sublayer->removeObserver(this);
}

const std::vector<KXRenderSublayerRecordRef>&
KXGenericGroupRenderLayer::KXGenericGroupRenderLayer_renderSublayerRecords()
{
    // Without autogrouping the original list is the list in use and is always up to date.
    return records_;
}

KXRenderSublayerRecordRef KXGenericGroupRenderLayer::makeRecord(
    KXRenderLayer* layer, const std::string& role, bool root, bool transparency)
{
    if (!layer || role.empty()) return nullptr;
    auto record = std::make_shared<KXRenderSublayerRecord>();
    record->sublayer = layer;
    record->role = role;
    record->rootFlag = root;
    record->geometryResolved = !root;
    record->transparencyLayerRequirementAdditionFlag = transparency;
    return record;
}

void KXGenericGroupRenderLayer::postAddRenderSublayerRecord(const KXRenderSublayerRecordRef& record)
{
    record->sublayer->addObserver(this);
    if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry())
        linkBoundingRegionToAttributeOfQuorObject(
            &KXGeometryAttribute::protocol(), record->sublayer->quorObject(), nullptr);
}

void KXGenericGroupRenderLayer::preRemoveRenderSublayerRecord(const KXRenderSublayerRecordRef& record)
{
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
    // The same sublayer may sit in the list twice; it stays observed while one remains.
    size_t entries = 0;
    for (const KXRenderSublayerRecordRef& other : records_)
        if (other->sublayer == record->sublayer) ++entries;
    if (entries <= 1) record->sublayer->removeObserver(this);
}

void KXGenericGroupRenderLayer::checkSublayerIncrement(uint32_t increment) const
{
    if (capacity_ && uint64_t(records_.size()) + increment > capacity_)
        plat::Exception::raise(plat::RangeException, "Trying to add sub-layer beyond layer's capacity.");
}

void KXGenericGroupRenderLayer::addRenderSublayer(
    KXRenderLayer* layer, const std::string& role, bool asRoot, bool addingTransparencyLayerRequirement)
{
    insertRenderSublayerAtIndex(layer, uint32_t(records_.size()), role, asRoot, addingTransparencyLayerRequirement);
}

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
    KXRenderSublayerRecordRef old = records_[index];
    std::string kept = role.empty() ? (old->isPrivate ? std::string(KXPrivateGroupRenderLayerRole) : old->role) : role;
    KXRenderSublayerRecordRef record = makeRecord(layer, kept, rootFlag, transparencyLayerRequirementAdditionFlag);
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
    if (uint64_t(location) + length > layer->renderSublayerCount())
        plat::Exception::raise(plat::RangeException, "Sub-layer range beyond the other layer's count.");
    checkSublayerIncrement(length);
    beginRenderSublayersOperationGroup();
    for (uint32_t i = location; i < location + length; ++i) {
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
    plat::Ref<KXGenericGroupRenderLayer> keep(this);
    beginRenderSublayersOperationGroup();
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
    records_.clear();
    for (const KXRenderSublayerRecordRef& record : removed) {
        // Pre-remove sees the list as it will be: each sublayer once less.
        record->sublayer->removeObserver(this);
        if (record->rootFlag && record->resolvedRootGeometry())
            unlinkBoundingRegionFromAttributeOfQuorObject(
                &KXGeometryAttribute::protocol(), record->sublayer->quorObject(), nullptr);
        plat::autoreleased(record->sublayer);
    }
    endRenderSublayersOperationGroup();
}

void KXGenericGroupRenderLayer::beginRenderSublayersOperationGroup()
{
    if (operationGroupCounter_ == 0) {
        savedVisualizationAttributes_ = visualizationAttributes();
        savedVisualizationMaskAttributes_ = visualizationMaskAttributes();
    }
    ++operationGroupCounter_;
}

void KXGenericGroupRenderLayer::endRenderSublayersOperationGroup()
{
    if (operationGroupCounter_ <= 0) return;
    if (--operationGroupCounter_ > 0) return;
    plat::Ref<KXGenericGroupRenderLayer> keep(this);
    invalidateRenderSublayersVisualizationAttributesSet();
    if (savedVisualizationAttributes_) {
        auto fresh = plat::make<KXMutableMultipleObjectsAttributeSet>();
        fillVisualizationAttributesSet(fresh.get());
        plat::Ref<KXMultipleObjectsAttributeSet> saved = std::move(savedVisualizationAttributes_);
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
    for (const KXRenderSublayerRecordRef& record : records_)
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
        if (record->transparencyLayerRequirementAdditionFlag && !record->sublayer->isEmpty()) return true;
    }
    return false;
}

KXMultipleObjectsAttributeSet* KXGenericGroupRenderLayer::renderSublayersVisualizationAttributes()
{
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
        if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry())
            set->addAttributeForObject(&KXGeometryAttribute::protocol(), record->sublayer->quorObject());
        record->sublayer->addVisualizationAttributesToSet(set);
    }
}

void KXGenericGroupRenderLayer::renderSublayersVisualizationAttributesSetDidChange()
{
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
    for (const KXRenderSublayerRecordRef& record : records_)
        if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry())
            set->addAttributeForObject(&KXGeometryAttribute::protocol(), record->sublayer->quorObject());
}

bool KXGenericGroupRenderLayer::unionBoundingRegionOfSublayerAtIndex(uint32_t index, KXMutableRegion* region)
{
    const KXRenderSublayerRecordRef& record = records_[index];
    if (!record->isPrivate && record->rootFlag && record->resolvedRootGeometry()) {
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
    for (uint32_t i = 0; i < records_.size(); ++i) unionBoundingRegionOfSublayerAtIndex(i, region.get());
    return region->copyRegion();
}

bool KXGenericGroupRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    bool any = false;
    for (uint32_t i = 0; i < records_.size(); ++i)
        any = unionBoundingRegionOfConcreteAttributeSetInSublayerAtIndex(attributes, object, info, i, region) || any;
    return any;
}

bool KXGenericGroupRenderLayer::unionBoundingRegionOfConcreteAttributeSetInSublayerAtIndex(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, uint32_t index,
    plat::Ref<KXMutableRegion>& region)
{
    KXRenderSublayerRecordRef record = records_[index];
    KXRenderLayer* sublayer = record->sublayer.get();
    if (record->isPrivate)
        return sublayer->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(attributes, object, info, region);
    KXGeometryAttributes* geometry = record->rootFlag ? record->resolvedRootGeometry() : nullptr;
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
    uint32_t count = uint32_t(KXGenericGroupRenderLayer_renderSublayerRecords().size());
    ++sublayersDrawingCounter_;
    for (uint32_t i = 0; i < count && i < records_.size(); ++i) drawRegionOfRenderSublayerAtIndex(region, i, delegate);
    --sublayersDrawingCounter_;
}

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
    if (index >= records_.size()) return;
    KXRenderSublayerRecordRef record = records_[index];
    plat::Ref<KXRenderLayerDelegate> sublayerDelegate
        = delegate ? delegate->delegateForRenderSublayerAtIndex(index) : nullptr;
    if (sublayerDelegate && !sublayerDelegate->renderLayerShouldBeRenderedInRegion(region)) return;
    plat::AffineTransform t = record->rootTransform();
    plat::Ref<KXMutableRegion> part = sublayerPartOfRegion(record, region);
    if (!part->isEmpty()) {
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        if (context) {
            context->saveGState();
            context->concatCTM(t);
        }
        if (!sublayerDelegate || sublayerDelegate->renderLayerShouldBeDrawnInRegionIntoRenderCache(part.get(), false)) {
            if (context) context->saveGState();
            record->sublayer->drawRegionWithDelegate(part.get(), sublayerDelegate.get());
            if (context) context->restoreGState();
            if (sublayerDelegate) sublayerDelegate->renderLayerIsDrawnInRegionIntoRenderCache(part.get(), false);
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
    if (force) return false;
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
    if (validness) *validness = 1.0f;
    if (evaluator) *evaluator = nullptr;
    for (bool* flag : { includeScaling, includeSkewing, includeRotation, includeDevicePointAligning })
        if (flag) *flag = false;
    for (const KXRenderSublayerRecordRef& record : KXGenericGroupRenderLayer_renderSublayerRecords()) {
        plat::Ref<KXMutableRegion> part = sublayerPartOfRegion(record, region);
        if (part->isEmpty()) continue;
        plat::AffineTransform sublayerTransform = plat::transformConcat(record->rootTransform(), transform);
        float v = 1;
        plat::Ref<KXRenderCacheValidnessEvaluator> e;
        bool s = false, k = false, r = false, a = false;
        record->sublayer->getRenderCacheValidness(validness ? &v : nullptr, evaluator ? &e : nullptr,
            includeScaling ? &s : nullptr, includeSkewing ? &k : nullptr, includeRotation ? &r : nullptr,
            includeDevicePointAligning ? &a : nullptr, part.get(), sublayerTransform, intent);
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
    if (operationGroupCounter_ == 0) renderSublayersVisualizationAttributesSetDidChange();
}

void KXGenericGroupRenderLayer::renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*)
{
    if (operationGroupCounter_ == 0) visualizationMaskAttributesSetDidChange(nullptr);
}

void KXGenericGroupRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer*)
{
    if (operationGroupCounter_ == 0) boundingRegionDidChange();
}

void KXGenericGroupRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

std::string KXGenericGroupRenderLayer::sublayersDescription() const
{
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

QUOR_DEFINE_CLASS(KXGenericGroupRenderLayer, "KXGenericGroupRenderLayer")
