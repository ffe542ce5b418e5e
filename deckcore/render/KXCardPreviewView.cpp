/*
 * Draws a preview of a card, its background first and the object renderers over it, and can hand
 * out part of the drawn result as a bitmap. The card is found as the parent of the first user
 * object, and its size through the stack above it, so without a user object there is neither.
 * Frame size and bounds origin are worked out from the card and the renderers' bounds, which may
 * reach past the card's edges.
 */
#include "deckcore/render/KXCardPreviewView.h"

#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>

using plat::Rect;

QUOR_DEFINE_CLASS(KXCardPreviewView, "KXCardPreviewView")

plat::Ref<KXCardPreviewView> KXCardPreviewView::create(Rect frame)
{
    auto view = plat::make<KXCardPreviewView>();
    view->initWithFrame(frame);
    return view;
}

KXNode* KXCardPreviewView::userObject() const
{
    if (userObjects().empty()) return nullptr;
    auto* child = plat::query<KXNodeChild>(userObjects().front().get());
    return child ? child->quorParent() : nullptr;
}

plat::Size KXCardPreviewView::cardSize() const
{
    KXNode* card = userObject();
    auto* child = card ? plat::query<KXNodeChild>(card) : nullptr;
    auto* stack = child ? plat::objectCast<KXStack>(child->quorParent()) : nullptr;
    // With a zero size the card rectangle is empty, so no background is drawn and no bitmap is
    // made.
    return stack ? stack->quorCardSize() : plat::Size {};
}

void KXCardPreviewView::drawQuartzRect(Rect rect)
{
    drawBackgroundInRect(rect);
    drawQuorRenderersInRect(rect);
}

void KXCardPreviewView::drawBackgroundInRect(Rect rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    auto* card = dynamic_cast<KXBackgroundAttributesContainerPrimitives*>(userObject());
    if (!context || !card) return;
    const Rect C({ 0, 0 }, cardSize());
    const Rect roi = plat::rectIntersection(rect, C);
    if (plat::rectIsEmpty(roi)) return;
    card->quorDrawBackgroundInROIOfBounds(*context, roi, C);
}

void KXCardPreviewView::recalculateCentering()
{
    const Rect B = renderersBoundingRect();
    // Only negative coordinates move the origin: bounds starting at (-30, 12) give (-30, 0).
    setBoundsOrigin({ std::min(B.origin.x, 0.0), std::min(B.origin.y, 0.0) });
}

// The requested size is ignored. With a card 400 wide and renderers from -20 to 450, the union is
// 470 wide, the larger overhang is 50, and the frame becomes 520 wide.
void KXCardPreviewView::setFrameSize(plat::Size)
{
    const Rect C({ 0, 0 }, cardSize());
    const Rect B = renderersBoundingRect();
    const Rect U = plat::rectIsEmpty(B) ? C : plat::rectUnion(C, B);
    const double dx
        = std::max({ 0.0, U.origin.x + U.size.width - (C.origin.x + C.size.width), C.origin.x - U.origin.x });
    const double dy
        = std::max({ 0.0, U.origin.y + U.size.height - (C.origin.y + C.size.height), C.origin.y - U.origin.y });
    KXUserObjectInPlayerPreviewView::setFrameSize({ U.size.width + dx, U.size.height + dy });
}

// `rect` goes in and comes back in card coordinates: cut to the visible part of the card and
// widened to whole backing pixels, or emptied when nothing is left. If a later step fails, the
// result is null but `rect` keeps the widened rectangle.
plat::Ref<plat::BitmapImageRep> KXCardPreviewView::quorBitmapImageRepresentationForRect(Rect* rect) const
{
    if (!rect) return nullptr;
    const Rect card({ 0, 0 }, cardSize());
    const Rect shown = plat::rectIntersection(card, userBoundingRectForViewRect(visibleRect()));
    Rect wanted = plat::rectIntersection(*rect, shown);
    if (plat::rectIsEmpty(wanted) || !plat::rectIsFinite(wanted)) {
        *rect = {};
        return nullptr;
    }
    // Whole pixels of the view's backing, and back to the card's space.
    const Rect pixels = plat::rectIntegral(convertRectToBacking(viewBoundingRectForUserRect(wanted)));
    const Rect inView = convertRectFromBacking(pixels);
    *rect = userBoundingRectForViewRect(inView);

    // The pixels are read back from the current context, so a bitmap context with the view's
    // drawing has to be current during the call.
    auto* focused = dynamic_cast<plat::BitmapContext*>(plat::currentGraphicsContext());
    if (!focused) return nullptr;
    // The rectangle in the bitmap's device space (origin at its lower left), then its rows from
    // the top.
    const Rect device = plat::rectIntegral(focused->convertRectToDeviceSpace(inView));
    // In a context 600 high, a rectangle at y 100 and 50 high starts at row 450.
    const Rect rows { device.origin.x, double(focused->height()) - (device.origin.y + device.size.height),
        device.size.width, device.size.height };
    plat::Ref<plat::Image> whole = focused->createImage();
    plat::Ref<plat::Image> part = whole ? whole->createWithImageInRect(rows) : nullptr;
    if (!part) return nullptr;
    const auto width = int64_t(part->width()), height = int64_t(part->height());
    // Rows are padded to a multiple of 16 bytes: 101 pixels take 404 bytes and get 416.
    auto rep = plat::BitmapImageRep::create(width, height, 8, 4, true, false, plat::DeviceRGBColorSpace,
        plat::AlphaFirstBitmapFormat, (width * 4 + 15) & ~int64_t(15));
    if (!rep) return nullptr;
    auto context = plat::BitmapContext::create(rep->bitmapData(), size_t(width), size_t(height), 8,
        size_t(rep->bytesPerRow()), plat::ColorSpace::deviceRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedFirst));
    if (!context) return nullptr;
    // Copy replaces the buffer's bytes, alpha included, instead of blending with what it holds.
    context->setBlendMode(plat::BlendMode::Copy);
    context->drawImage(Rect(0, 0, double(width), double(height)), *part);
    context->flush();
    // The size is in card units, so the rep can have more pixels than its size says.
    rep->setSize(rect->size);
    return rep;
}
