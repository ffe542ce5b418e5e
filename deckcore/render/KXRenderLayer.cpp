/*
 * Formats values for descriptions and walks a render-layer tree by index path. The lookups rest on
 * renderSublayerAtIndex, which subclasses supply, and treat a null from it as the end of the tree:
 * one returns the layers reached so far, the others return null. The two bounding-region methods
 * turn the subclasses' union methods into calls that return a fresh region.
 */
#include "deckcore/render/KXRenderLayer.h"

#include "deckcore/render/KXRegion.h"
#include "deckcore/util/collections/KXIndexPath.h"

#include <cstdio>

const char* KXRenderLayerCachingPolicyName(int32_t policy)
{
    switch (policy) {
    case KXRenderLayerCachingPolicyDefault:
        return "KXRenderLayerCachingPolicyDefault";
    case KXRenderLayerCachingPolicyNeverCache:
        return "KXRenderLayerCachingPolicyNeverCache";
    case KXRenderLayerCachingPolicyAlwaysCache:
        return "KXRenderLayerCachingPolicyAlwaysCache";
    case KXRenderLayerCachingPolicyCacheIfAnySublayerCaches:
        return "KXRenderLayerCachingPolicyCacheIfAnySublayerCaches";
    case KXRenderLayerCachingPolicyCacheIfAllSublayersCache:
        return "KXRenderLayerCachingPolicyCacheIfAllSublayersCache";
    default:
        return "unknown";
    }
}

std::string KXRenderAddressString(const void* address)
{
    // Two characters for "0x", two hex digits per byte and the terminator: 19 characters for an
    // 8-byte pointer. The zero-padded width below uses the same digit count, so the two must
    // change together.
    char text[2 + 2 * sizeof(uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%0*jx", int(2 * sizeof(uintptr_t)), uintmax_t(uintptr_t(address)));
    return text;
}

std::vector<KXRenderLayer*> KXRenderLayer::renderLayerPathForIndexPath(const KXIndexPath* path)
{
    std::vector<KXRenderLayer*> layers { this };
    if (!path) return layers;
    for (uint32_t index : path->indexes()) {
        // The result holds plain pointers, so it keeps none of the layers alive.
        KXRenderLayer* next = layers.back()->renderSublayerAtIndex(index);
        if (!next) break;
        layers.push_back(next);
    }
    return layers;
}

KXRenderLayer* KXRenderLayer::renderLayerAtIndexPath(const KXIndexPath* path, std::string* role)
{
    if (!path || path->length() == 0) {
        if (role) role->clear();
        return this;
    }
    // The last position names the target: a path of length 3 asks for position 2.
    return renderLayerAtPositionInIndexPath(path->length() - 1, path, role);
}

KXRenderLayer* KXRenderLayer::renderLayerAtPositionInIndexPath(
    uint32_t position, const KXIndexPath* path, std::string* role)
{
    // Cleared before any check, so a failed lookup can't leave the caller with the role of an
    // earlier one.
    if (role) role->clear();
    if (!path || position >= path->length()) return nullptr;
    KXRenderLayer* layer = this;
    // Stops one level above the target, because the role is asked of the parent. For path 2, 0, 1
    // and position 2 the loop descends through 2 and 0, and index 1 is looked up below.
    for (uint32_t i = 0; i < position && layer; ++i) layer = layer->renderSublayerAtIndex(path->indexAtPosition(i));
    if (!layer) return nullptr;
    uint32_t index = path->indexAtPosition(position);
    KXRenderLayer* found = layer->renderSublayerAtIndex(index);
    if (found && role) *role = layer->roleOfRenderSublayerAtIndex(index);
    return found;
}

plat::Ref<KXMutableRegion> KXRenderLayer::boundingRegionOfAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info)
{
    plat::Ref<KXMutableRegion> region = KXMutableRegion::region();
    // The union's result is dropped; when nothing is added the caller gets the region as it was
    // made.
    unionBoundingRegionOfAttributeSetOfQuorObject(attributes, object, info, region);
    return region;
}

plat::Ref<KXMutableRegion> KXRenderLayer::boundingRegionOfAttributeOfQuorObject(
    const plat::Protocol* attribute, plat::Object* object, const plat::Value& info)
{
    plat::Ref<KXMutableRegion> region = KXMutableRegion::region();
    unionBoundingRegionOfAttributeOfQuorObject(attribute, object, info, region);
    return region;
}

QUOR_DEFINE_CLASS(KXRenderLayerDelegate, "KXRenderLayerDelegate")
QUOR_DEFINE_CLASS(KXRenderLayer, "KXRenderLayer")
