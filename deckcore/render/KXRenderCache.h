// A render cache: the drawing of one render layer made once at some transform, so that later
// redraws copy pixels instead of drawing the layer again.
//
// A cache carries two validnesses from 0 (useless) to 1 (exact): the temporary one says how good
// it is now, the persistent one how good it will be once the current temporary attribute change
// is over. Its evaluator says how much survives at another transform. Changing either validness
// posts "KXRenderCacheDidChangeTemporaryValidness" or "KXRenderCacheDidChangePersistentValidness"
// (object: the cache) on the default notification centre; the cache controller listens.
//
// The cache keeps its layer weakly; when the layer goes away both validnesses drop to 0 without
// notifications and the controller discards the cache at the next opportunity.
#pragma once

#include "deckcore/render/KXRenderCacheValidnessEvaluator.h"
#include "deckcore/render/KXRenderLayer.h"

inline constexpr const char* KXRenderCacheDidChangeTemporaryValidnessNotification
    = "KXRenderCacheDidChangeTemporaryValidness";
inline constexpr const char* KXRenderCacheDidChangePersistentValidnessNotification
    = "KXRenderCacheDidChangePersistentValidness";

class KXRenderCache : public KXWeaklyReferencedObject {
    QUOR_OBJECT(KXRenderCache, KXWeaklyReferencedObject)
public:
    virtual KXRenderLayer* renderLayer() const = 0;
    // From the layer's coordinates into the cache's pixel coordinates.
    virtual plat::AffineTransform affineTransform() const = 0;
    virtual void setAffineTransform(const plat::AffineTransform& transform) = 0;
    virtual bool containsWholeRenderLayer() = 0;
    // Regions in the layer's coordinates.
    virtual bool containsRegion(const KXRegion* region) = 0;
    virtual bool intersectsWithRegion(const KXRegion* region) = 0;
    // The temporary validness.
    virtual float validness() const = 0;
    virtual float persistentValidness() const = 0;
    virtual void setTemporaryValidness(float validness) = 0;
    virtual void setPersistentValidness(float validness) = 0;
    // `transform` maps the layer to the device.
    virtual float validnessForAffineTransform(const plat::AffineTransform& transform) = 0;
    virtual plat::Value attachmentForKey(const std::string& key) const = 0;
    virtual void setAttachmentForKey(plat::Value value, const std::string& key) = 0;
    virtual plat::Dictionary attachments() const = 0;
    // Draws into the current graphics context.
    virtual void drawRegion(const KXRegion* region) = 0;
    // Bytes held, for the controller's budget.
    virtual size_t cashSize() const = 0;

protected:
    ~KXRenderCache() override = default;
};
