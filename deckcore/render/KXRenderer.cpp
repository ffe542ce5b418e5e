/*
 * Builds an object's render-layer tree on demand and draws regions through its root. The region
 * queries and drawing go through rootRenderLayer, which reuses the tree while it is valid and
 * otherwise has the visualization build another. The renderer observes the current root, so a
 * re-expansion request marks the tree invalid and the next query replaces it. Drawing clips the
 * region to the root's bounds and, when there is a render delegate, brackets the drawing with
 * questions and notices to it.
 */
#include "deckcore/render/KXRenderer.h"

#include "deckcore/render/KXRenderDelegate.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/collections/KXIndexPath.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

KXGenericRenderer::KXGenericRenderer(plat::Object* visualization, plat::Value options)
    : visualization_(visualization)
    , layering_(visualization ? dynamic_cast<KXVisualizationLayering*>(visualization) : nullptr)
    , options_(std::move(options))
{
}

KXGenericRenderer::~KXGenericRenderer()
{
    // Others may still hold the root after the renderer is gone, so it must stop reporting to this
    // observer.
    if (root_) root_->removeObserver(this);
}

std::vector<plat::Object*> KXGenericRenderer::ignoredSubobjects() const
{
    std::vector<plat::Object*> objects;
    if (!options_.isDictionary()) return objects;
    const plat::Value* ignored = options_.asDictionary().find(KXIgnoredSubobjectsVisualizationOption);
    if (!ignored || !ignored->isArray()) return objects;
    for (const plat::Value& entry : ignored->asArray())
        if (plat::Object* object = entry.asObject()) objects.push_back(object);
    return objects;
}

bool KXGenericRenderer::drawsOnlySubobjects() const
{
    if (!options_.isDictionary()) return false;
    const plat::Value* flag = options_.asDictionary().find(KXSubobjectsOnlyVisualizationOption);
    return flag && flag->asBool();
}

KXRenderLayer* KXGenericRenderer::rootRenderLayer()
{
    // The root stays in place after an invalidation; the flag alone decides whether it may be
    // reused.
    if (root_ && treeValid_) return root_.get();
    if (root_) {
        // Detached first, so that a late request from the old root can't invalidate the tree that
        // replaces it.
        root_->removeObserver(this);
        // Callers of this pass may still hold the old root.
        plat::autoreleased(std::move(root_));
    }
    root_ = layering_ ? layering_->buildRenderLayerTreeWithVisualizationOptions(options_) : nullptr;
    if (root_) root_->addObserver(this);
    // A build that gives no root leaves the flag false, so the next call tries again.
    treeValid_ = root_ != nullptr;
    return root_.get();
}

plat::Ref<KXRegion> KXGenericRenderer::boundingRegion()
{
    KXRenderLayer* root = rootRenderLayer();
    // A missing root or a null bounding region becomes an empty region, so callers needn't test
    // for null.
    return root && root->boundingRegion() ? plat::Ref<KXRegion>(root->boundingRegion()) : KXRegion::region();
}

bool KXGenericRenderer::unionBoundingRegionWithRegion(KXMutableRegion* region)
{
    KXRenderLayer* root = rootRenderLayer();
    return root && root->unionBoundingRegionWithRegion(region);
}

plat::Ref<KXMutableRegion> KXGenericRenderer::boundingRegionOfAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info)
{
    KXRenderLayer* root = rootRenderLayer();
    return root ? root->boundingRegionOfAttributeSetOfQuorObject(attributes, object, info) : KXMutableRegion::region();
}

plat::Ref<KXMutableRegion> KXGenericRenderer::boundingRegionOfAttributeOfQuorObject(
    const plat::Protocol* attribute, plat::Object* object, const plat::Value& info)
{
    KXRenderLayer* root = rootRenderLayer();
    return root ? root->boundingRegionOfAttributeOfQuorObject(attribute, object, info) : KXMutableRegion::region();
}

void KXGenericRenderer::drawRegionWithDelegate(const KXRegion* region, KXRenderDelegate* delegate)
{
    // Delegate calls below may drop the last outside reference to this renderer.
    plat::Ref<KXGenericRenderer> keep(this);
    plat::Ref<KXRenderLayerDelegate> layerDelegate;
    if (delegate) {
        // The empty index path stands for the root layer itself.
        layerDelegate = plat::make<KXGenericRenderLayerDelegate>(delegate, this, plat::make<KXIndexPath>());
        // Asked before the root is requested here, so a refusal returns without this method
        // building a tree.
        if (!layerDelegate->renderLayerShouldBeRenderedInRegion(region)) return;
    }
    // Held for the whole pass: if the tree is invalidated and rebuilt during drawing, root_
    // changes but this layer must survive.
    plat::Ref<KXRenderLayer> root(rootRenderLayer());
    if (!root) return;
    // With a root covering x 0 to 100 and a request for 50 to 200, only 50 to 100 is drawn and
    // reported to the delegate.
    plat::Ref<KXRegion> drawn = KXRegion::regionWithIntersectionOfRegionAndRegion(root->boundingRegion(), region);
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!layerDelegate) {
        if (context) context->saveGState();
        root->drawRegionWithDelegate(drawn.get(), nullptr);
        if (context) context->restoreGState();
        return;
    }
    // The outer pair spans the delegate's decision and its drawn notice, so graphics state set
    // while answering applies to the drawing and is undone afterwards. The inner pair removes the
    // layer's own changes before that notice.
    if (context) context->saveGState();
    if (layerDelegate->renderLayerShouldBeDrawnInRegionIntoRenderCache(drawn.get(), false)) {
        if (context) context->saveGState();
        root->drawRegionWithDelegate(drawn.get(), layerDelegate.get());
        if (context) context->restoreGState();
        layerDelegate->renderLayerIsDrawnInRegionIntoRenderCache(drawn.get(), false);
    }
    if (context) context->restoreGState();
    // Sent even when the delegate declined the drawing above, unlike the drawn notice.
    layerDelegate->renderLayerIsRenderedInRegion(drawn.get());
}

std::string KXGenericRenderer::description() const
{
    return plat::format("<%@: %@> {visualization = %@; visualization options = %@; render layer tree = %@}",
        { isa().name(), KXRenderAddressString(this),
            visualization_ ? visualization_->description() : std::string("nil"), options_,
            root_ ? root_->description() : std::string("nil") });
}

QUOR_DEFINE_CLASS(KXGenericRenderer, "KXGenericRenderer")
