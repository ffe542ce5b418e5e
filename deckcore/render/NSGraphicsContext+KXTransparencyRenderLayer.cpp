#include "deckcore/render/NSGraphicsContext+KXTransparencyRenderLayer.h"

std::map<const plat::GraphicsContext*, intptr_t>&
NSGraphicsContext_KXTransparencyRenderLayer_transparencyLayerRequests()
{
    static auto* requests = new std::map<const plat::GraphicsContext*, intptr_t>();
    return *requests;
}

void beginQuorTransparencyLayerRequest(const plat::GraphicsContext* context)
{
    if (!context) return;
    ++NSGraphicsContext_KXTransparencyRenderLayer_transparencyLayerRequests()[context];
}

void endQuorTransparencyLayerRequest(const plat::GraphicsContext* context)
{
    auto& requests = NSGraphicsContext_KXTransparencyRenderLayer_transparencyLayerRequests();
    auto found = requests.find(context);
    if (found == requests.end()) return;
    // An entry that reaches 0 goes, so that a context freed later and another made at the same
    // address do not inherit a request.
    if (found->second <= 1)
        requests.erase(found);
    else
        --found->second;
}

bool isQuorTransparencyLayerRequested(const plat::GraphicsContext* context)
{
    auto& requests = NSGraphicsContext_KXTransparencyRenderLayer_transparencyLayerRequests();
    auto found = requests.find(context);
    return found != requests.end() && found->second != 0;
}
