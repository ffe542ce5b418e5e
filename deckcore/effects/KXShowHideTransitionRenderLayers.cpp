// The outer and middle show/hide layers, and the slots passed between the layers through the
// context's attachments. The inner layer, its cache and the cache making of the middle layer are
// in KXShowHideTransitionRenderLayers+Caching.cpp.
#include "deckcore/effects/KXShowHideTransitionRenderLayers.h"

#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "deckcore/effects/KXShowHideTransitionNodeUnit.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXTransitionRenderer.h"
#include "deckcore/render/KXGenericGroupRenderLayer.h"
#include "deckcore/util/graphics/NSGraphicsContext+KXExtensions.h"
#include "platform/graphics/CurrentContext.h"

#include <cstdint>

namespace {

// One switch for both directions: `start` true registers the observer, false takes it off. Null
// layers are let through because the callers pass `contentRenderLayer()` without checking it, and
// that is null until a content layer has been set.
void showHideTransitionRenderLayersObserve(KXRenderLayer* layer, KXRenderLayerObserver* observer, bool start)
{
    if (!layer) return;
    if (start)
        layer->addObserver(observer);
    else
        layer->removeObserver(observer);
}

// Gives the caller a region in every case. A null layer, or a layer that has no bounding region,
// yields `KXRegion::region()`, so the `calculateBoundingRegion` methods need no null checks of
// their own. Otherwise the result is a copy, separate from the region the layer holds.
plat::Ref<KXRegion> copyOfBoundingRegion(KXRenderLayer* layer)
{
    KXRegion* region = layer ? layer->boundingRegion() : nullptr;
    return region ? region->copyRegion() : KXRegion::region();
}

// Draws the whole region of `sublayer` through the delegate's steps for the sublayer at `index`.
void drawSublayer(KXRenderLayer* sublayer, uint32_t index, const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // The region pointer is borrowed and captured by the lambda as it is, so the caller's region
    // has to stay alive until the call returns. The identity transform means that the sublayer
    // shares the coordinates of its parent.
    if (!sublayer || !region) return;
    KXGenericGroupRenderLayer::drawRegionOfRenderSublayer(sublayer, index, region, plat::transformIdentity(), delegate,
        [region]() -> std::optional<const KXRegion*> { return region; });
}

// Pairs each flag with the context key it stands for. The constructor tests the flags with a
// bitwise and, so a new row needs a bit of its own, otherwise two keys would be switched together.
constexpr std::pair<unsigned, const char*> kSlotKeys[] = {
    { KXShowHideTransitionSlotsAttachment::Renderer, KXCGEContextQuartzTransitionRendererConsumerKey },
    { KXShowHideTransitionSlotsAttachment::PixelBufferPool,
        KXCGEContextQuartzTransitionRendererPixelBufferPoolConsumerKey },
    { KXShowHideTransitionSlotsAttachment::ContentAffineTransform,
        KXCGEContextQuartzTransitionRendererContentAffineTransformConsumerKey },
    { KXShowHideTransitionSlotsAttachment::AffineTransform,
        KXCGEContextQuartzTransitionRendererAffineTransformConsumerKey },
};

} // namespace

// MARK: - Slots

KXShowHideTransitionSlotsAttachment::KXShowHideTransitionSlotsAttachment(
    plat::GraphicsContext* context, KXShowHideTransitionSlots* slots, unsigned keys)
    : context_(context)
{
    // Without a context or slots nothing is attached and `kept_` stays empty, which leaves the
    // destructor with nothing to restore.
    if (!context || !slots) return;
    // The context stores the bare address as a number and does not own the slots. The slots must
    // therefore outlive this attachment, as in the outer layer's draw method, where they are
    // declared before the attachment's block.
    const auto address = uint64_t(reinterpret_cast<uintptr_t>(slots));
    for (const auto& [flag, key] : kSlotKeys) {
        // Keys that were not asked for keep whatever an enclosing draw attached. With `Renderer |
        // AffineTransform`, two of the four rows pass, `kept_` ends up with two entries and the
        // pixel buffer pool and content transform keys are left alone.
        if (!(keys & flag)) continue;
        // The former value has to be read before the next line overwrites it. Keeping it lets
        // attachments nest on one context: an inner one hides the slots of an outer one and brings
        // them back when it ends.
        kept_.emplace_back(key, CGEContextGetAttachmentForKey(context, key));
        CGEContextSetAttachmentForKey(context, key, plat::Value(address));
    }
}

KXShowHideTransitionSlotsAttachment::~KXShowHideTransitionSlotsAttachment()
{
    // Puts back what each key held before, including the empty optional for a key that held
    // nothing, so the address of the slots does not stay in the context after they are gone.
    for (auto& [key, value] : kept_) CGEContextSetAttachmentForKey(context_.get(), key, std::move(value));
}

// Reverses the constructor's conversion from pointer to number. The result is borrowed and good
// only while the attachment that set the key is alive. No context, no value or a value that is not
// a number gives null, which means that nobody is asking for this slot.
KXShowHideTransitionSlots* KXShowHideTransitionSlotsAttachment::slotsForKey(
    plat::GraphicsContext* context, const char* key)
{
    if (!context) return nullptr;
    std::optional<plat::Value> value = CGEContextGetAttachmentForKey(context, key);
    if (!value || !value->isNumber()) return nullptr;
    return reinterpret_cast<KXShowHideTransitionSlots*>(uintptr_t(value->asUnsigned()));
}

// MARK: - Outer layer

plat::Ref<KXShowHideTransitionRenderLayer> KXShowHideTransitionRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    // Returns null unless the object exists and offers both the card and the transition interface.
    // Having the interface is enough: whether a transition is set right now is asked later,
    // through `hasTransition`, and may change during the layer's life.
    if (!quorObject) return nullptr;
    plat::Ref<plat::Object> card(quorObject->queryQuorInterface(KXCardObjectAttributes::protocol()));
    plat::Ref<plat::Object> transition(quorObject->queryQuorInterface(KXShowHideTransitionAttributes::protocol()));
    if (!plat::query<KXCardObjectAttributes>(card.get())
        || !plat::query<KXShowHideTransitionAttributes>(transition.get()))
        return nullptr;
    return plat::make<KXShowHideTransitionRenderLayer>(quorObject, cachingPolicy, card.get(), transition.get());
}

// Each object is held in two forms: as a `plat::Object`, which is handed on to copies and to the
// middle layer, and as the queried interface used for calls. No sublayers exist yet;
// `setContentRenderLayer` makes them.
KXShowHideTransitionRenderLayer::KXShowHideTransitionRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* cardObjectAttributes, plat::Object* attributes)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , cardObjectImplementation_(cardObjectAttributes)
    , transitionImplementation_(attributes)
    , cardObjectAttributes_(plat::query<KXCardObjectAttributes>(cardObjectAttributes))
    , showHideTransitionAttributes_(plat::query<KXShowHideTransitionAttributes>(attributes))
{
}

KXShowHideTransitionRenderLayer::~KXShowHideTransitionRenderLayer()
{
    // Undoes the registrations made in `setContentRenderLayer`. The content is reached through
    // `transitionLayer_`, so this has to happen in the destructor body, while that member still
    // exists.
    showHideTransitionRenderLayersObserve(contentRenderLayer(), this, false);
    showHideTransitionRenderLayersObserve(transitionLayer_.get(), this, false);
}

bool KXShowHideTransitionRenderLayer::isHidden()
{
    return cardObjectAttributes_ && cardObjectAttributes_->isHiddenInPlayer();
}

bool KXShowHideTransitionRenderLayer::hasTransition()
{
    // Says whether a transition is set, with or without content. `isRunning` also asks for
    // content, so the two differ for a layer whose content has been taken away.
    return showHideTransitionAttributes_ && showHideTransitionAttributes_->transition();
}

bool KXShowHideTransitionRenderLayer::isRunning() { return contentRenderLayer() && hasTransition(); }

KXRenderLayer* KXShowHideTransitionRenderLayer::contentRenderLayer() const
{
    // The outer layer keeps no content pointer of its own. The question goes to the middle layer,
    // which passes it to the inner one, so all three agree on the content.
    return transitionLayer_ ? transitionLayer_->contentRenderLayer() : nullptr;
}

// Swaps the content for the whole chain of layers. Setting the layer that is already there does
// nothing, so no observer is told of a change. Null removes the content but keeps the middle layer
// for later use.
void KXShowHideTransitionRenderLayer::setContentRenderLayer(KXRenderLayer* layer)
{
    if (layer == contentRenderLayer()) return;
    // The middle layer is made on the first real content and observed once, here. Later swaps
    // reuse it, so this registration must stay inside the block or it would be repeated for each
    // new content.
    if (!transitionLayer_) {
        if (!layer) return;
        transitionLayer_ = plat::make<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer>(quorObject(),
            KXRenderLayerCachingPolicyAlwaysCache, cardObjectImplementation_.get(), transitionImplementation_.get());
        showHideTransitionRenderLayersObserve(transitionLayer_.get(), this, true);
    }
    // Holds a reference for the rest of the method, since the observers notified below could drop
    // the last one while members are still in use.
    plat::Ref<KXShowHideTransitionRenderLayer> keep(this);
    // The old content must be released from observation before the swap, because afterwards
    // `contentRenderLayer()` already answers with the new one. The change notices come last, so
    // that observers who look back at this layer find the new content.
    showHideTransitionRenderLayersObserve(contentRenderLayer(), this, false);
    transitionLayer_->setContentRenderLayer(layer);
    showHideTransitionRenderLayersObserve(layer, this, true);
    visualizationAttributesSetDidChange(nullptr);
    visualizationMaskAttributesSetDidChange(nullptr);
    boundingRegionDidChange();
}

std::vector<plat::Ref<KXRenderLayer>> KXShowHideTransitionRenderLayer::renderSublayers()
{
    // Built on `renderSublayerAtIndex`, so the list cannot disagree with the indexed access.
    if (KXRenderLayer* sublayer = renderSublayerAtIndex(0)) return { plat::Ref<KXRenderLayer>(sublayer) };
    return {};
}

uint32_t KXShowHideTransitionRenderLayer::renderSublayerCount() { return contentRenderLayer() ? 1 : 0; }

// There is one sublayer at most, at index 0: the middle layer while a transition is set, otherwise
// the content itself. The count stays 1 across that change, and only the layer and its role
// differ. The choice must match `roleOfRenderSublayerAtIndex`.
KXRenderLayer* KXShowHideTransitionRenderLayer::renderSublayerAtIndex(uint32_t index)
{
    if (index != 0 || !contentRenderLayer()) return nullptr;
    return hasTransition() ? static_cast<KXRenderLayer*>(transitionLayer_.get()) : contentRenderLayer();
}

std::string KXShowHideTransitionRenderLayer::roleOfRenderSublayerAtIndex(uint32_t index)
{
    if (index != 0 || !contentRenderLayer()) return {};
    return hasTransition() ? KXShowHideTransitionRenderLayerRole : KXObjectContentRenderLayerRole;
}

// A hidden card with a transition is not empty, because the transition still has to draw it.
// Content is not looked at, so a visible layer without content also answers false.
bool KXShowHideTransitionRenderLayer::isEmpty() { return isHidden() && !hasTransition(); }

// The copy shares the card and transition objects but starts without a middle layer, and therefore
// without content.
plat::Ref<KXRenderLayer> KXShowHideTransitionRenderLayer::copyRemovingRenderSublayers()
{
    return plat::make<KXShowHideTransitionRenderLayer>(
        quorObject(), cachingPolicy(), cardObjectImplementation_.get(), transitionImplementation_.get());
}

void KXShowHideTransitionRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXCardObjectHiddenAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXShowHideTransitionFrameAttribute::protocol(), quorObject());
    // Both sublayers contribute whether or not a transition is set, so this part of the set does
    // not depend on `hasTransition`.
    if (transitionLayer_) transitionLayer_->addVisualizationAttributesToSet(set);
    if (KXRenderLayer* content = contentRenderLayer()) content->addVisualizationAttributesToSet(set);
}

void KXShowHideTransitionRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // Every frame changes the shape the layer covers, so the mask follows the same attributes.
    fillVisualizationAttributesSet(set);
}

// Lists the two things `calculateBoundingRegion` reads directly, the hidden state and the presence
// of a transition. The frame attribute is left out on purpose of that; changes in the sublayers'
// own regions arrive through `renderLayerDidChangeBoundingRegion`.
void KXShowHideTransitionRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXCardObjectHiddenAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXShowHideTransitionAttribute::protocol(), quorObject());
}

plat::Ref<KXRegion> KXShowHideTransitionRenderLayer::calculateBoundingRegion()
{
    // This test comes before the hidden test, because a running transition covers its region even
    // when the card is already marked hidden. Without a transition, a hidden card or missing
    // content gives the bare `KXRegion::region()`.
    if (isRunning()) return copyOfBoundingRegion(transitionLayer_.get());
    if (!contentRenderLayer() || isHidden()) return KXRegion::region();
    return copyOfBoundingRegion(contentRenderLayer());
}

bool KXShowHideTransitionRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    // While a transition runs, the attributes and the object asked about are not examined: the
    // whole bounding region is added and the answer is true. Otherwise the content decides, and a
    // hidden or missing content returns false with `region` untouched.
    if (isRunning()) {
        if (!region) region = KXMutableRegion::region();
        region->addRegion(boundingRegion());
        return true;
    }
    KXRenderLayer* content = contentRenderLayer();
    if (!content || isHidden()) return false;
    return content->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(attributes, object, info, region);
}

void KXShowHideTransitionRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    // The layer that would be drawn also answers for the cache, so validity and drawing follow the
    // same choice. The base class steps in only when there is neither a middle layer in use nor
    // content.
    KXRenderLayer* answering = hasTransition() && transitionLayer_ ? transitionLayer_.get() : contentRenderLayer();
    if (!answering) {
        KXGenericRenderLayer::getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing,
            includeRotation, includeDevicePointAligning, region, transform, intent);
        return;
    }
    answering->getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing, includeRotation,
        includeDevicePointAligning, region, transform, intent);
}

// Draws in two stages during a transition. The middle layer is drawn first, not for its pixels but
// to have the slots filled with a renderer and a transform; then that renderer draws the frame
// into the current context. Without a transition the content is drawn directly, unless the card is
// hidden.
void KXShowHideTransitionRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    plat::Ref<KXRenderLayer> content(contentRenderLayer());
    if (!content) return;
    plat::Ref<KXShowHideTransitionRenderLayer> keep(this);
    plat::Ref<KXTransition> transition(showHideTransitionAttributes_->transition());
    if (!transition) {
        if (!isHidden()) drawSublayer(content.get(), 0, region, delegate);
        return;
    }
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    // Declared outside the block because it must outlive the attachment and is still read after
    // it. The block's end restores the context's keys before the renderer starts to draw, so
    // anything drawn by the renderer does not see these slots.
    KXShowHideTransitionSlots slots;
    {
        KXShowHideTransitionSlotsAttachment attached(context, &slots,
            KXShowHideTransitionSlotsAttachment::Renderer | KXShowHideTransitionSlotsAttachment::AffineTransform);
        drawSublayer(transitionLayer_.get(), 0, region, delegate);
    }
    plat::Ref<KXQuartzTransitionRenderer> renderer = std::move(slots.renderer);
    // The slot stays empty when the middle layer's drawing delivered no renderer, and then nothing
    // is drawn for this frame.
    if (!renderer) return;
    // Saving and restoring the state confines the transform to this frame. It has to be applied
    // before rendering, since the renderer draws through the context's current matrix.
    context->saveGState();
    context->concatCTM(slots.affineTransform);
    // The time is read at each draw and is not part of the slots, so one renderer can serve
    // successive frames of the transition.
    renderer->renderFrameAtTimeInCoreGraphicsContext(showHideTransitionAttributes_->transitionTime(), context);
    context->restoreGState();
}

// The sender is ignored: this layer observes both the content and the middle layer, and a change
// in either counts as a change of its own. The other handlers below work the same way.
void KXShowHideTransitionRenderLayer::renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*)
{
    visualizationAttributesSetDidChange(nullptr);
}

void KXShowHideTransitionRenderLayer::renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*)
{
    visualizationMaskAttributesSetDidChange(nullptr);
}

void KXShowHideTransitionRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer*) { boundingRegionDidChange(); }

void KXShowHideTransitionRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    // Nothing is done here about the request itself; it is passed up to this layer's own
    // observers. The middle layer does the same, so a request climbs the chain.
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

// MARK: - Middle layer

KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::
    KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy, plat::Object* cardObjectAttributes, plat::Object* attributes)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , cardObjectImplementation_(cardObjectAttributes)
    , transitionImplementation_(attributes)
    , cardObjectAttributes_(plat::query<KXCardObjectAttributes>(cardObjectAttributes))
    , showHideTransitionAttributes_(plat::query<KXShowHideTransitionAttributes>(attributes))
    , noAttributes_(plat::make<KXMultipleObjectsAttributeSet>())
{
}

KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::
    ~KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer()
{
    // The content is found through `rendererLayer_`, which is still alive in the destructor body.
    // Both registrations from `setContentRenderLayer` end here.
    showHideTransitionRenderLayersObserve(contentRenderLayer(), this, false);
    showHideTransitionRenderLayersObserve(rendererLayer_.get(), this, false);
}

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::isRunning()
{
    return contentRenderLayer() && showHideTransitionAttributes_ && showHideTransitionAttributes_->transition();
}

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::isHidden()
{
    return cardObjectAttributes_ && cardObjectAttributes_->isHiddenInPlayer();
}

KXRenderLayer* KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::contentRenderLayer() const
{
    return rendererLayer_ ? rendererLayer_->contentRenderLayer() : nullptr;
}

// Works like the outer layer's method, one level down: the inner layer is made and observed on the
// first content, then kept. The old content must be dropped from observation before the inner
// layer takes the new one, as it can no longer be found afterwards.
void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::setContentRenderLayer(KXRenderLayer* layer)
{
    if (layer == contentRenderLayer()) return;
    if (!rendererLayer_) {
        if (!layer) return;
        rendererLayer_ = plat::make<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRendererRenderLayer>(
            quorObject(), KXRenderLayerCachingPolicyAlwaysCache, cardObjectImplementation_.get(),
            transitionImplementation_.get());
        showHideTransitionRenderLayersObserve(rendererLayer_.get(), this, true);
    }
    plat::Ref<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer> keep(this);
    showHideTransitionRenderLayersObserve(contentRenderLayer(), this, false);
    rendererLayer_->setContentRenderLayer(layer);
    showHideTransitionRenderLayersObserve(layer, this, true);
    visualizationAttributesSetDidChange(nullptr);
    visualizationMaskAttributesSetDidChange(nullptr);
    boundingRegionDidChange();
}

std::vector<plat::Ref<KXRenderLayer>>
KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::renderSublayers()
{
    if (!isRunning()) return {};
    // The inner layer comes first and the content second. Count, indexed access and roles follow
    // the same order and the same `isRunning` test, so a change to one must be made in all four.
    // `rendererLayer_` cannot be null here, because running requires content and content is
    // reached through it.
    return { plat::Ref<KXRenderLayer>(rendererLayer_.get()), plat::Ref<KXRenderLayer>(contentRenderLayer()) };
}

uint32_t KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::renderSublayerCount()
{
    return isRunning() ? 2 : 0;
}

KXRenderLayer* KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::renderSublayerAtIndex(
    uint32_t index)
{
    if (!isRunning()) return nullptr;
    if (index == 0) return rendererLayer_.get();
    if (index == 1) return contentRenderLayer();
    return nullptr;
}

std::string KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::roleOfRenderSublayerAtIndex(
    uint32_t index)
{
    if (!isRunning()) return {};
    if (index == 0) return KXShowHideTransitionRendererRenderLayerRole;
    if (index == 1) return KXShowHideTransitionContentRenderLayerRole;
    return {};
}

plat::Ref<KXRenderLayer>
KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::copyRemovingRenderSublayers()
{
    return plat::make<KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer>(
        quorObject(), cachingPolicy(), cardObjectImplementation_.get(), transitionImplementation_.get());
}

KXMultipleObjectsAttributeSet*
KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::continuousChangeSensitiveVisualizationAttributes()
{
    // The set made in the constructor, to which no attributes are added, so none is reported as
    // sensitive to continuous change. The layer owns it and the caller borrows the pointer.
    return noAttributes_.get();
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::fillVisualizationAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    if (rendererLayer_) rendererLayer_->addVisualizationAttributesToSet(set);
    if (KXRenderLayer* content = contentRenderLayer()) content->addVisualizationAttributesToSet(set);
}

// Unlike the outer layer, which reuses its visualization attributes, this one gathers the mask
// attributes of its sublayers.
void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::fillVisualizationMaskAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    if (rendererLayer_) rendererLayer_->addVisualizationMaskAttributesToSet(set);
    if (KXRenderLayer* content = contentRenderLayer()) content->addVisualizationMaskAttributesToSet(set);
}

plat::Ref<KXRegion> KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::calculateBoundingRegion()
{
    // The region comes from the inner layer whether or not a transition is set; the outer layer
    // asks for it only while one is running.
    return copyOfBoundingRegion(rendererLayer_.get());
}

bool KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::
    unionBoundingRegionOfConcreteAttributeSetOfQuorObject(
        const NSEProtocolSet* attributes, plat::Object* object, const plat::Value&, plat::Ref<KXMutableRegion>& region)
{
    // Adds to the region only if one of the given attributes is among those this layer depends on
    // for that object. A match adds the whole bounding region, creating `region` if the caller
    // passed none; each false return leaves it as it was.
    if (!contentRenderLayer() || !attributes || !object) return false;
    plat::Ref<NSEProtocolSet> own = visualizationAttributes()->attributesForObject(object);
    if (!own || !attributes->intersectsProtocolSet(own.get())) return false;
    if (!region) region = KXMutableRegion::region();
    region->addRegion(boundingRegion());
    return true;
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    if (!rendererLayer_) {
        KXGenericRenderLayer::getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing,
            includeRotation, includeDevicePointAligning, region, transform, intent);
        return;
    }
    // The inner layer has the last word, so a question put to the outer layer during a transition
    // travels down through this one.
    rendererLayer_->getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing, includeRotation,
        includeDevicePointAligning, region, transform, intent);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // Always drawn from its cache: drawing the cache fills the slots of the layer above.
    plat::Ref<KXRenderLayer> keep(this);
    // The two sublayers are not drawn one by one from here. Once this returns, control goes back
    // to the outer layer's draw method, which takes the renderer out of its slots.
    drawRegionOfLayerFromForcedCache(this, region, delegate);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::
    renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*)
{
    visualizationAttributesSetDidChange(nullptr);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::
    renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*)
{
    visualizationMaskAttributesSetDidChange(nullptr);
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::renderLayerDidChangeBoundingRegion(
    KXRenderLayer*)
{
    boundingRegionDidChange();
}

void KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}

QUOR_DEFINE_CLASS(KXShowHideTransitionRenderLayer, "KXShowHideTransitionRenderLayer")
QUOR_DEFINE_CLASS(KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer,
    "KXShowHideTransitionRenderLayer_QuartzShowHideTransitionRenderLayer")
