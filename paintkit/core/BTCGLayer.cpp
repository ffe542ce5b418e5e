/*
 * Makes a graphics layer usable as an editable image: drawing calls go straight to the layer, and
 * edits go into the layer's own context. The two Cocoa drawing methods look up the current context
 * and hand over to their CG counterparts. An edit is a begin and end pair that saves and restores
 * graphics state, so the calls must be balanced.
 */
#include "paintkit/core/BTCGLayer.h"

#include "paintkit/core/BTMutableCGImageUndoer.h"
#include "paintkit/core/BTPixelFunctions.h"
#include "platform/graphics/CurrentContext.h"

QUOR_DEFINE_CLASS(BTCGLayer, "BTCGLayer", [](plat::Class& c) {
    c.adopt(BTCGImage::protocol());
    c.adopt(BTCocoaImage::protocol());
    c.adopt(BTCGMutableImage::protocol());
    c.adopt(BTCocoaMutableImage::protocol());
})

plat::Ref<BTCGLayer> BTCGLayer::layerWithCGLayer(plat::GraphicsLayer* layer)
{
    if (!layer) return nullptr;
    auto object = plat::make<BTCGLayer>();
    object->layer_ = layer;
    return object;
}

void BTCGLayer::drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point)
{
    layer_->drawAtPoint(context, point);
}

void BTCGLayer::drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect)
{
    layer_->drawInRect(context, rect);
}

plat::Ref<plat::Color> BTCGLayer::colorAtPoint(plat::Point point)
{
    // Points outside the image answer null before any pixel is read.
    if (!BTIsImagePoint(this, point)) return nullptr;
    return BTCopyColorFromCGImage(this, point);
}

void BTCGLayer::drawInCurrentNSGraphicsContextAtPoint(plat::Point point)
{
    // Without a current context nothing is drawn.
    if (auto* context = plat::currentGraphicsContext()) drawInCGContextAtPoint(*context, point);
}

void BTCGLayer::drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect)
{
    if (auto* context = plat::currentGraphicsContext()) drawInCGContextInRect(*context, rect);
}

plat::Ref<plat::Object> BTCGLayer::createImageUndoerWithDelegate(BTImageUndoerDelegate* delegate)
{
    return BTMutableCGImageUndoer::undoerWithImageDelegate(this, delegate);
}

void BTCGLayer::beginCGEditing() { layer_->context()->saveGState(); }

void BTCGLayer::endCGEditing() { layer_->context()->restoreGState(); }

void BTCGLayer::beginCocoaEditing()
{
    // The current state is saved first, then the layer's own; endCocoaEditing undoes the two in
    // reverse, so that the caller's context comes back.
    plat::saveCurrentGraphicsState();
    plat::setCurrentGraphicsContext(layer_->context());
    layer_->context()->saveGState();
    cocoaEditing_ = true;
}

void BTCGLayer::endCocoaEditing()
{
    // An end without a Cocoa begin must not pop state that was never saved.
    if (!cocoaEditing_) return;
    layer_->context()->restoreGState();
    plat::restoreCurrentGraphicsState();
    cocoaEditing_ = false;
}
