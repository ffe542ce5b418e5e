/*
 * Forwards a node's web element interface to its unit and to the renderer that the unit shares.
 * Code and rate go straight to the unit, where undo and notices are handled. Preview, drawing and
 * the page loan pass through KXWebElementAttributesImplementation_webRenderer, which takes the
 * renderer on first use and brings its page size up to date on each later call. The destructor
 * undoes that first use. The rate also decides whether the node's content counts as continuously
 * changing.
 */
#include "deckcore/web/KXWebElementAttributesImplementation.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/web/KXWebElementNodeUnit.h"
#include "deckcore/web/KXWebRendererProxy.h"

QUOR_DEFINE_CLASS(KXWebElementAttributesImplementation, "KXWebElementAttributesImplementation", [](plat::Class& c) {
    c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
    c.adopt(KXWebElementAttributes::protocol());
    KXRegisterQuorImplementationFactory(c, &KXWebElementAttributesImplementation::quorImplementationWithNodeUnit);
})

namespace {
// The threshold is about 0.99972, so a rate of 1 is continuous and 0.999 is not.
bool isContinuous(float rate) { return rate >= KXWebElementContinuousRefreshRate; }
} // namespace

plat::Ref<plat::Object> KXWebElementAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // The constructor uses the node unchecked, so null has to be turned away here.
    if (!node || !KXNodeUnitBehind<KXWebElementNodeUnit>(unit)) return {};
    return plat::make<KXWebElementAttributesImplementation>(unit, node);
}

KXWebElementAttributesImplementation::KXWebElementAttributesImplementation(plat::Object* unit, KXNode* node)
    : node_(node)
    , unit_(unit)
{
    node->associateImplementationWithInterface(this, KXWebElementAttributes::protocol());
    // setRefreshRate acts only on crossings. A unit that already has a continuous rate, such as
    // one just loaded, therefore needs its change begun here.
    if (KXWebElementNodeUnit* webUnit = nodeUnit(); webUnit && isContinuous(webUnit->refreshRate()))
        node->beginContinuousChangeOfAttribute(&KXWebElementContentAttribute::protocol());
}

KXWebElementAttributesImplementation::~KXWebElementAttributesImplementation()
{
    // Null when the renderer was never needed. Otherwise this matches the play and addUser of its
    // first use.
    if (webRenderer_) {
        webRenderer_->stop();
        webRenderer_->removeUser();
    }
}

KXWebElementNodeUnit* KXWebElementAttributesImplementation::nodeUnit() const
{
    return KXNodeUnitBehind<KXWebElementNodeUnit>(unit_.get());
}

plat::Object* KXWebElementAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXWebElementAttributesImplementation::attributeObservingController() { return node_.get(); }

std::string KXWebElementAttributesImplementation::HTMLCode()
{
    KXWebElementNodeUnit* unit = nodeUnit();
    // Missing code reads as an empty string, so callers of this interface cannot tell the two
    // apart.
    return unit && unit->HTMLCode() ? *unit->HTMLCode() : std::string();
}

void KXWebElementAttributesImplementation::setHTMLCode(const std::string& code)
{
    if (KXWebElementNodeUnit* unit = nodeUnit()) unit->setHTMLCode(code);
}

float KXWebElementAttributesImplementation::refreshRate()
{
    KXWebElementNodeUnit* unit = nodeUnit();
    return unit ? unit->refreshRate() : 0;
}

void KXWebElementAttributesImplementation::setRefreshRate(float rate)
{
    KXWebElementNodeUnit* unit = nodeUnit();
    if (!unit) return;
    plat::Ref<KXWebElementAttributesImplementation> keep(this);
    const bool was = isContinuous(unit->refreshRate());
    unit->setRefreshRate(rate);
    // Read back from the unit, not taken from the argument, because the unit ignores tiny changes.
    // From 0.9996 to 0.9998 the step is within its tolerance of about 0.00028, so the stored rate
    // stays below the threshold although the requested one is above it.
    const bool is = isContinuous(unit->refreshRate());
    // A change from 1 to 2 stays continuous and does neither; only a crossing begins or ends the
    // change.
    if (!was && is)
        node_->beginContinuousChangeOfAttribute(&KXWebElementContentAttribute::protocol());
    else if (was && !is)
        node_->endContinuousChangeOfAttribute(&KXWebElementContentAttribute::protocol());
}

KXWebRendererProxy* KXWebElementAttributesImplementation::KXWebElementAttributesImplementation_webRenderer()
{
    if (!sizeAttributes_) {
        // The object reference keeps the raw sizeAttributes_ pointer valid. A failed lookup is not
        // remembered, so the next call tries again.
        sizeAttributesObject_ = plat::Ref<plat::Object>(node_->queryQuorInterface(KXSizeAttributes::protocol()));
        sizeAttributes_ = plat::query<KXSizeAttributes>(sizeAttributesObject_.get());
        if (!sizeAttributes_) {
            sizeAttributesObject_ = nullptr;
            // Still null at this point, since the renderer is taken only after the size attributes
            // have been found.
            return webRenderer_.get();
        }
    }
    const plat::Size size = sizeAttributes_->size();
    if (webRenderer_) {
        webRenderer_->setPageSize(size);
        return webRenderer_.get();
    }
    KXWebElementNodeUnit* unit = nodeUnit();
    if (!unit) return nullptr;
    webRenderer_ = plat::Ref<KXWebRendererProxy>(unit->queryWebRenderer());
    if (webRenderer_) {
        // Done once per implementation, so one removeUser in the destructor balances it. The size
        // is set before play so that the page starts at the node's size.
        webRenderer_->addUser();
        webRenderer_->setPageSize(size);
        webRenderer_->play();
    }
    return webRenderer_.get();
}

plat::PlatformImage* KXWebElementAttributesImplementation::previewImage()
{
    KXWebRendererProxy* renderer = KXWebElementAttributesImplementation_webRenderer();
    return renderer ? renderer->previewImage() : nullptr;
}

void KXWebElementAttributesImplementation::drawInRectClipToRect(plat::Rect rect, plat::Rect clip)
{
    if (KXWebRendererProxy* renderer = KXWebElementAttributesImplementation_webRenderer())
        renderer->drawInRectClipToRect(rect, clip);
}

plat::WebView* KXWebElementAttributesImplementation::ejectWebView()
{
    KXWebRendererProxy* renderer = KXWebElementAttributesImplementation_webRenderer();
    // This may be the first use, in which case the renderer has just been taken, sized and
    // started.
    return renderer ? renderer->ejectWebView() : nullptr;
}

void KXWebElementAttributesImplementation::reclaimWebView()
{
    // The renderer gets the node's current size before it takes the page back.
    if (KXWebRendererProxy* renderer = KXWebElementAttributesImplementation_webRenderer()) renderer->reclaimWebView();
}
