// Serves KXWebElementAttributes for a node from its web element unit. Code and rate go to the
// unit; the preview, drawing and the web view go to the unit's shared renderer, which the
// implementation takes on first use as one of its users (sized as the node and played once) and
// stops and lets go when it is freed. Without size attributes it never takes the renderer: the
// preview stays empty and drawing draws nothing.
//
// A rate of at least 1 − 1/3600 updates per second counts as continuous: the node's
// KXWebElementContentAttribute is then in a continuous change (from the making of the
// implementation, or from the rate's rise through `setRefreshRate` until its fall), so render
// caches do not keep the page.
//
// Main thread only.
#pragma once

#include "deckcore/model/KXWebElementAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;
class KXWebElementNodeUnit;
class KXWebRendererProxy;
class KXSizeAttributes;

inline constexpr float KXWebElementContinuousRefreshRate = 1.0f - 1.0f / 3600.0f;

class KXWebElementAttributesImplementation : public KXWeaklyReferencedObject,
                                             public KXNodeUnitBasedQuorImplementationCreating,
                                             public KXWebElementAttributes {
    QUOR_OBJECT(KXWebElementAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is (or stands for) a web element unit.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);

    KXWebElementAttributesImplementation(plat::Object* unit, KXNode* node);

    KXNode* node() const { return node_.get(); }
    KXWebElementNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    std::string HTMLCode() override;
    void setHTMLCode(const std::string& code) override;
    float refreshRate() override;
    // The unit's rate, with the continuous change begun or ended as the rate crosses the threshold.
    void setRefreshRate(float rate) override;
    plat::PlatformImage* previewImage() override;
    void drawInRectClipToRect(plat::Rect rect, plat::Rect clip) override;
    plat::WebView* ejectWebView() override;
    void reclaimWebView() override;

    // The renderer: on first use taken from the unit and played at the node's size; later
    // resized to the node's size. Null without size attributes.
    KXWebRendererProxy* KXWebElementAttributesImplementation_webRenderer();

protected:
    ~KXWebElementAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
    plat::Ref<plat::Object> sizeAttributesObject_;
    KXSizeAttributes* sizeAttributes_ = nullptr;
    plat::Ref<KXWebRendererProxy> webRenderer_;
};
