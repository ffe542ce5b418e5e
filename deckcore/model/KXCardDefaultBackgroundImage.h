// The picture that stands for a card background nobody has painted: opaque white everywhere, of
// any size, with no pixels of its own. A card whose background is still this picture counts as
// untouched (`KXCard::isEmpty`); painting or importing replaces it with a bitmap, made from it
// only when someone asks for pixels.
#pragma once

#include "paintkit/core/BTImage.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

// The marker of a picture that stands for an unpainted background.
class KXPlaceholderImage {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPlaceholderImage() = default;
};

class KXCard_KXDefaultBackgroundImage : public plat::Object,
                                        public KXPlaceholderImage,
                                        public virtual BTCGImage,
                                        public virtual BTCocoaImage {
    QUOR_OBJECT(KXCard_KXDefaultBackgroundImage, plat::Object)
public:
    KXCard_KXDefaultBackgroundImage() = default;
    explicit KXCard_KXDefaultBackgroundImage(plat::Size size)
        : size_(size)
    {
    }

    plat::Size imageSize() const override { return size_; }
    void setImageSize(plat::Size size) { size_ = size; }

    // Fills the rectangle with opaque white, leaving the context's state as it was.
    void drawInContextInRect(plat::GraphicsContext* context, plat::Rect rect) const;
    void drawInContextAtPoint(plat::GraphicsContext* context, plat::Point point) const
    {
        drawInContextInRect(context, plat::Rect(point, size_));
    }

    // BTCGImage: no pixels (null image), device RGB, white drawing.
    plat::Ref<plat::Image> coreGraphicsImage() override { return nullptr; }
    plat::ColorSpace* coreGraphicsColorSpace() const override;
    void drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point) override
    {
        drawInContextAtPoint(&context, point);
    }
    void drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect) override
    {
        drawInContextInRect(&context, rect);
    }
    // Opaque white inside the image (0 <= x < width, 0 <= y < height), null outside.
    plat::Ref<plat::Color> colorAtPoint(plat::Point point) override
    {
        return static_cast<const KXCard_KXDefaultBackgroundImage*>(this)->colorAtPoint(point);
    }
    plat::Ref<plat::Color> colorAtPoint(plat::Point point) const;
    // BTCocoaImage: the same into the current graphics context.
    void drawInCurrentNSGraphicsContextAtPoint(plat::Point point) override;
    void drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect) override;

protected:
    ~KXCard_KXDefaultBackgroundImage() override = default;

private:
    plat::Size size_;
};
