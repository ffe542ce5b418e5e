// An editable image over a graphics layer (platform/graphics/GraphicsLayer.h): drawing that is
// made once and drawn many times. It answers no image of its pixels; colours are read by drawing.
#pragma once

#include "paintkit/core/BTImage.h"
#include "platform/graphics/GraphicsLayer.h"

class BTCGLayer : public plat::Object,
                  public virtual BTCGImage,
                  public virtual BTCocoaImage,
                  public virtual BTCGMutableImage,
                  public virtual BTCocoaMutableImage {
    QUOR_OBJECT(BTCGLayer, plat::Object)
public:
    // Null without a layer.
    static plat::Ref<BTCGLayer> layerWithCGLayer(plat::GraphicsLayer* layer);

    // Borrowed: the object keeps its own reference, so a caller that outlives it must take one
    // too.
    plat::GraphicsLayer* CGLayer() const { return layer_.get(); }

    // Asked of the layer each time; no size is stored here.
    plat::Size imageSize() const override { return layer_->size(); }
    // Callers must expect null here and draw the image instead.
    plat::Ref<plat::Image> coreGraphicsImage() override { return nullptr; }
    plat::ColorSpace* coreGraphicsColorSpace() const override { return nullptr; }
    void drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point) override;
    void drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect) override;
    plat::Ref<plat::Color> colorAtPoint(plat::Point point) override;
    void drawInCurrentNSGraphicsContextAtPoint(plat::Point point) override;
    void drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect) override;
    plat::Ref<plat::Object> createImageUndoerWithDelegate(BTImageUndoerDelegate* delegate) override;
    void beginCGEditing() override;
    // The context that both kinds of edit save and restore; drawing made between begin and end
    // goes here.
    plat::GraphicsContext* imageCGContext() const override { return layer_->context(); }
    void endCGEditing() override;
    void beginCocoaEditing() override;
    void endCocoaEditing() override;

    // Leaves the layer null; layerWithCGLayer sets it before handing the object out.
    BTCGLayer() = default;

protected:
    ~BTCGLayer() override = default;

private:
    // Must be set before size, drawing or editing calls, which use it without a null test.
    plat::Ref<plat::GraphicsLayer> layer_;
    // True between beginCocoaEditing and endCocoaEditing; CG edits leave it alone.
    bool cocoaEditing_ = false;
};
