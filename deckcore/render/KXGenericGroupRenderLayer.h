// The render layer that holds other render layers. It draws nothing of its own: it draws its
// sublayers in order (index 0 first), each in the coordinates of the object it is the root of,
// and answers every layer question by combining the sublayers' answers.
//
//   auto group = plat::make<KXGenericGroupRenderLayer>(card);
//   group->beginRenderSublayersOperationGroup();
//   group->addRenderSublayer(objectLayer, KXSubobjectRootRenderLayerRole, true, true);
//   group->endRenderSublayersOperationGroup();   // observers hear once, here
//
// Edits are bracketed by operation groups (pairs nest); the sublayers' notifications are held
// back while one is open and the outermost end reports the net change.
//
// Autogrouping (off unless enabled): the list in use may then be a grouped list in which runs of
// overlapping, unchanging sublayers are replaced by private group layers that cache as one
// bitmap. Sublayers whose objects are being changed stay out of the groups, so that a drag
// redraws only the moving layer over a few group caches. Private group layers are shared
// process-wide: another group forming a group of the same sublayers takes the existing layer and
// so its caches.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"

#include <functional>
#include <memory>
#include <optional>

class KXGeometryAttributes;
class KXAttributeNotification;
class KXMultipleObjectsAttributeSetObservingSession;

inline constexpr const char* KXSubobjectRootRenderLayerRole = "KXSubobjectRootRenderLayerRole";

// One entry of a group's sublayer list, shared between the lists that hold it.
struct KXRenderSublayerRecord {
    plat::Ref<KXRenderLayer> sublayer;
    std::string role;
    // The geometry of the sublayer's object, looked up on first need (root records only).
    plat::Ref<plat::Object> rootGeometryImplementation;
    KXGeometryAttributes* rootGeometry = nullptr;
    bool rootFlag = false;
    bool geometryResolved = false;
    bool transparencyLayerRequirementAdditionFlag = false;
    bool isPrivate = false;
    uint32_t leafCount = 0;

    KXGeometryAttributes* resolvedRootGeometry();
    // From the sublayer's coordinates to the group's (identity without root geometry).
    plat::AffineTransform rootTransform();
};
using KXRenderSublayerRecordRef = std::shared_ptr<KXRenderSublayerRecord>;

class KXGenericGroupRenderLayer : public KXGenericRenderLayer, public KXRenderLayerObserver {
    QUOR_OBJECT(KXGenericGroupRenderLayer, KXGenericRenderLayer)
public:
    // Capacity 0: no limit.
    explicit KXGenericGroupRenderLayer(plat::Object* quorObject, uint32_t renderSublayerCapacity = 0,
        int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    uint32_t renderSublayerCapacity() const { return capacity_; }

    // Editing (KXExpandableRenderLayer). An empty role adds nothing. Adding past the capacity
    // raises the range exception "Trying to add sub-layer beyond layer's capacity." and changes
    // nothing; so does an index past the list.
    void addRenderSublayer(
        KXRenderLayer* layer, const std::string& role, bool asRoot, bool addingTransparencyLayerRequirement);
    void insertRenderSublayerAtIndex(KXRenderLayer* layer, uint32_t index, const std::string& role, bool asRoot,
        bool addingTransparencyLayerRequirement);
    // An empty role keeps the replaced record's role.
    void replaceRenderSublayerAtIndex(uint32_t index, KXRenderLayer* layer, const std::string& role, bool rootFlag,
        bool transparencyLayerRequirementAdditionFlag);
    void addRenderSublayersFromRenderLayer(KXRenderLayer* layer);
    void addRenderSublayersFromRenderLayerRange(KXRenderLayer* layer, uint32_t location, uint32_t length);
    void removeRenderSublayerAtIndex(uint32_t index);
    void removeRenderSublayersInRange(uint32_t location, uint32_t length);
    void removeAllRenderSublayers();
    // Empties the layer; the removed sublayers live until the current autorelease pool drains,
    // so that a visualization refilling the layer can add them again.
    void disperseRenderSublayers();
    void beginRenderSublayersOperationGroup();
    void endRenderSublayersOperationGroup();

    // Grouping happens lazily, at the next access to the list outside operation groups and
    // drawing; disabling restores the original list at the next access.
    bool autogroupsRenderSublayersForEfficientCaching() const { return autogroups_; }
    virtual void setAutogroupsRenderSublayersForEfficientCaching(bool autogroups);
    virtual void enableAutogroupingOfRenderSublayersForEfficientCaching();
    virtual void disableAutogroupingOfRenderSublayersForEfficientCaching();

    std::vector<plat::Ref<KXRenderLayer>> renderSublayers() override;
    uint32_t renderSublayerCount() override;
    KXRenderLayer* renderSublayerAtIndex(uint32_t index) override;
    std::string roleOfRenderSublayerAtIndex(uint32_t index) override;
    bool rootFlagOfRenderSublayerAtIndex(uint32_t index) override;
    bool transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(uint32_t index) override;
    bool isEmpty() override;
    bool requiresTransparencyLayer() override;
    void drawRenderSublayersInRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;
    virtual void drawRegionOfRenderSublayerAtIndex(
        const KXRegion* region, uint32_t index, KXRenderLayerDelegate* delegate);

    // The steps by which a group draws one sublayer, shared with the layers that draw children
    // of their own: the sublayer's delegate (the one `delegate` gives for `index`) may decline
    // `region`; otherwise `partOf` answers the part to draw (asked only then; no answer: nothing
    // to draw), drawn under `transform` in a saved graphics state, through `drawPart` (default:
    // the sublayer's drawRegionWithDelegate) unless the delegate declines it. The delegate hears
    // of each step either way.
    using SublayerPartFunction = std::function<std::optional<const KXRegion*>()>;
    using SublayerDrawFunction = std::function<void(const KXRegion* part, KXRenderLayerDelegate* sublayerDelegate)>;
    static void drawRegionOfRenderSublayer(KXRenderLayer* sublayer, uint32_t index, const KXRegion* region,
        const plat::AffineTransform& transform, KXRenderLayerDelegate* delegate, const SublayerPartFunction& partOf,
        const SublayerDrawFunction& drawPart = nullptr);
    plat::Ref<KXRenderLayer> copyRemovingRenderSublayers() override;
    bool willCacheRenderingInRegionWithTransformationIntent(
        const KXRegion* region, const KXTransformationIntent* intent, int influence, bool force) override;
    void getRenderCacheValidness(float* validness, plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator,
        bool* includeScaling, bool* includeSkewing, bool* includeRotation, bool* includeDevicePointAligning,
        const KXRegion* region, const plat::AffineTransform& transform, const KXTransformationIntent* intent) override;

    KXMultipleObjectsAttributeSet* renderSublayersVisualizationAttributes();
    virtual void fillRenderSublayersVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set);
    void renderSublayersVisualizationAttributesSetDidChange();

    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    bool unionBoundingRegionOfLocalVisualAttributeSetOfQuorObject(
        const NSEProtocolSet*, plat::Object*, const plat::Value&, plat::Ref<KXMutableRegion>&) override
    {
        return false;
    }
    bool unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region) override;
    void visualizationAttributesSetDidChange(KXMultipleObjectsAttributeSet* set) override;
    void visualizationMaskAttributesSetDidChange(KXMultipleObjectsAttributeSet* set) override;

    void renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer* layer) override;
    void renderLayerDidChangeBoundingRegion(KXRenderLayer* layer) override;
    void renderLayerWantsToReexpand(KXRenderLayer* layer) override;

    std::string sublayersDescription() const override;

protected:
    ~KXGenericGroupRenderLayer() override;

    // Attribute notification callbacks of autogrouping.
    void KXGenericGroupRenderLayer_rootGeometryAttributeDidChange(KXAttributeNotification* notification);
    void KXGenericGroupRenderLayer_renderSublayersAutogroupingAttributesWillBeginDidEndChangeContinuously(
        KXAttributeNotification* notification);
    void KXGenericGroupRenderLayer_renderSublayersAutogroupingAttributesDidChangeContinuously(
        KXAttributeNotification* notification);

private:
    friend struct KXGenericGroupRenderLayer_KXPrivateGroupRenderLayerRegistry;
    const std::vector<KXRenderSublayerRecordRef>& KXGenericGroupRenderLayer_renderSublayerRecords();
    // The list in use as it stands, without regrouping.
    std::vector<KXRenderSublayerRecordRef>& listInUse() { return grouped_ ? groupedRecords_ : records_; }
    void KXGenericGroupRenderLayer_groupRenderSublayersForEfficientCaching();
    void KXGenericGroupRenderLayer_ungroupRenderSublayersFromEfficientCaching();
    bool KXGenericGroupRenderLayer_shouldExcludeRenderSublayerRecordFromAutogrouping(
        const KXRenderSublayerRecordRef& record, bool* mayBeBypassed);
    // Observation follows the list in use: sublayers leaving it are no longer observed.
    void switchListInUse(std::vector<KXRenderSublayerRecordRef> list, bool grouped);
    void invalidateAutogrouping();
    void stopObservingExpectedAttributes();
    void startAutogroupingSession();
    void endAutogroupingSession();
    void observeRootGeometry(const KXRenderSublayerRecordRef& record, bool observe);
    KXRenderSublayerRecordRef makeRecord(KXRenderLayer* layer, const std::string& role, bool root, bool transparency);
    void postAddRenderSublayerRecord(const KXRenderSublayerRecordRef& record);
    void preRemoveRenderSublayerRecord(const KXRenderSublayerRecordRef& record);
    void checkSublayerIncrement(uint32_t increment) const;
    void invalidateRenderSublayersVisualizationAttributesSet() { sublayersVisualizationAttributes_ = nullptr; }
    bool unionBoundingRegionOfSublayerAtIndex(uint32_t index, KXMutableRegion* region);
    bool unionBoundingRegionOfConcreteAttributeSetInSublayerAtIndex(const NSEProtocolSet* attributes,
        plat::Object* object, const plat::Value& info, uint32_t index, plat::Ref<KXMutableRegion>& region);
    // The part of `region` (group coordinates) that concerns the sublayer, in its coordinates.
    plat::Ref<KXMutableRegion> sublayerPartOfRegion(const KXRenderSublayerRecordRef& record, const KXRegion* region);

    std::vector<KXRenderSublayerRecordRef> records_;
    uint32_t capacity_;
    plat::Ref<KXMultipleObjectsAttributeSet> sublayersVisualizationAttributes_;
    int32_t operationGroupCounter_ = 0;
    plat::Ref<KXMultipleObjectsAttributeSet> savedVisualizationAttributes_;
    plat::Ref<KXMultipleObjectsAttributeSet> savedVisualizationMaskAttributes_;
    int32_t sublayersDrawingCounter_ = 0;
    bool autogroups_ = false;
    bool autogroupingValid_ = true;
    bool grouped_ = false;
    std::vector<KXRenderSublayerRecordRef> groupedRecords_;
    // (attribute, object) pairs of continuous changes whose actual change is awaited.
    plat::Ref<KXMutableMultipleObjectsAttributeSet> expectedContinuousChanges_;
    plat::Ref<KXMultipleObjectsAttributeSetObservingSession> autogroupingSession_;
};
