// Transparency-layer requests on a graphics context.
//
// A context applies an alpha or a shadow to every primitive on its own, so overlapping parts of
// a group drawn at half opacity show through each other and cast overlapping shadows. A layer
// that applies such an effect to a whole group opens a request on the current context while its
// sublayers draw; a KXTransparencyRenderLayer among them whose sublayers overlap then composites
// them into one picture first, so that the effect applies to the composite.
//
//   beginQuorTransparencyLayerRequest(context);
//   group->drawRenderSublayersInRegionWithDelegate(region, delegate);
//   endQuorTransparencyLayerRequest(context);
//
// Requests nest and are counted per context: every begin is matched by an end on the same context
// within one drawing operation. The table keeps neither contexts nor anything else alive; it is
// made on first use, never freed, and used on the main thread only.
#pragma once

#include "platform/graphics/GraphicsContext.h"

#include <map>

void beginQuorTransparencyLayerRequest(const plat::GraphicsContext* context);
// Nothing when no request is open; the context's entry goes with its last request.
void endQuorTransparencyLayerRequest(const plat::GraphicsContext* context);
bool isQuorTransparencyLayerRequested(const plat::GraphicsContext* context);
// The table of open requests (contexts compared as plain pointers, not retained).
std::map<const plat::GraphicsContext*, intptr_t>&
NSGraphicsContext_KXTransparencyRenderLayer_transparencyLayerRequests();
