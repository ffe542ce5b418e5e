// The picture that stands for a card background nobody has painted: opaque white everywhere, of
// any size, with no pixels of its own. A card whose background is still this picture counts as
// untouched (`KXCard::isEmpty`); the painting tools replace it with a bitmap of their own.
#pragma once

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

class KXCard_KXDefaultBackgroundImage : public plat::Object, public KXPlaceholderImage {
    QUOR_OBJECT(KXCard_KXDefaultBackgroundImage, plat::Object)
public:
    KXCard_KXDefaultBackgroundImage() = default;
    explicit KXCard_KXDefaultBackgroundImage(plat::Size size)
        : size_(size)
    {
    }

    plat::Size imageSize() const { return size_; }
    void setImageSize(plat::Size size) { size_ = size; }

    // Fills the rectangle with opaque white, leaving the context's state as it was.
    void drawInContextInRect(plat::GraphicsContext* context, plat::Rect rect) const;
    void drawInContextAtPoint(plat::GraphicsContext* context, plat::Point point) const
    {
        drawInContextInRect(context, plat::Rect(point, size_));
    }
    // Opaque white inside the image (0 <= x < width, 0 <= y < height), null outside.
    plat::Ref<plat::Color> colorAtPoint(plat::Point point) const;

protected:
    ~KXCard_KXDefaultBackgroundImage() override = default;

private:
    plat::Size size_;
};
