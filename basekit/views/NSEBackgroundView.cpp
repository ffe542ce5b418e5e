/*
 * Fills a view's bounds with a colour and draws a picture over it, in one piece or in nine.
 * drawRect fills first and hands the picture to drawBackgroundImage, which picks a destination
 * rectangle from the scaling mode, moves its edges onto device pixels and, for a scaled picture
 * with margins, splits it into bands and a middle. Each piece goes through drawPicturePart, whose
 * destination is in view units and whose source is in picture points. The setters store the state
 * that each drawing reads afresh; no computed layout is kept between drawings.
 */
#include "basekit/views/NSEBackgroundView.h"

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsImageRep.h"

#include <algorithm>
#include <cmath>

using namespace plat;

QUOR_DEFINE_CLASS(NSEBackgroundView, "NSEBackgroundView")

namespace {

// 511/512: the least alpha an 8-bit channel stores as fully opaque.
constexpr double kOpaqueAlpha = 0.998046875;
// A scale factor this close to 1 draws the picture unscaled.
constexpr double kUnitScaleLow = 0.9999999, kUnitScaleHigh = 1.0000001;
// Half of 1/256 of a device pixel: sizes closer than this count as equal.
constexpr double kPixelTolerance = 0.5 * 0.00390625;

bool isUnitScale(double scale) { return scale >= kUnitScaleLow && scale <= kUnitScaleHigh; }

// The rectangle with its edges moved out to whole device pixels of `ctm`.
Rect alignedToDevicePixels(const Rect& r, const AffineTransform& ctm, const AffineTransform& inverse)
{
    // Rounds in device space and comes back. At a scale of 2, x from 10.3 to 20.3 is 20.6 to 40.6
    // in pixels, widens to 20 to 41, and returns as 10 to 20.5.
    return rectApplyTransform(rectIntegral(rectApplyTransform(r, ctm)), inverse);
}

// The pixels of the picture's representation when it has any (a bitmap or an image over one).
Image* pixelsOf(const PlatformImage& picture, Ref<Image>& keep)
{
    ImageRep* rep = picture.bestRepresentation();
    // The image of a bitmap is held through `keep`, so the bare pointer stays good while the
    // caller's variable lives. The other path leaves `keep` empty, so there the picture itself
    // must be held during use. A null representation fails both casts and gives null.
    if (auto* bitmap = dynamic_cast<BitmapImageRep*>(rep)) {
        keep = bitmap->graphicsImage();
        return keep.get();
    }
    if (auto* graphics = dynamic_cast<GraphicsImageRep*>(rep)) return graphics->cgImage();
    return nullptr;
}

// Draws the part `source` of the picture (picture points, origin at its lower left) stretched
// onto `destination`, source-over. A part of a bitmap is drawn from a sub-image, so that no
// pixel outside the part bleeds into its edges when it is stretched; other representations are
// drawn whole under a clip to the destination.
void drawPicturePart(
    GraphicsContext& context, const PlatformImage& picture, const Rect& destination, const Rect& source)
{
    // Written as a negated comparison so that NaN sizes are refused along with zero and negative
    // ones. Callers rely on this to pass pieces that may have come out empty.
    if (!(destination.size.width > 0 && destination.size.height > 0)) return;
    if (!(source.size.width > 0 && source.size.height > 0)) return;
    const Size size = picture.size();
    context.saveGState();
    context.setBlendMode(BlendMode::Normal);
    Ref<Image> keep;
    if (Image* pixels = pixelsOf(picture, keep)) {
        // Pixels per picture point, which differ from 1 for a high-resolution bitmap. With 50
        // points over 100 rows, py is 2, and a source from y 0 to 10 starts at row (50 - 10) * 2 =
        // 80. The divisions need a picture size above zero, which drawBackgroundImage checks.
        const double px = double(pixels->width()) / size.width, py = double(pixels->height()) / size.height;
        // Pixel rows run from the top of the picture.
        Rect inPixels(
            source.origin.x * px, (size.height - source.maxY()) * py, source.size.width * px, source.size.height * py);
        if (Ref<Image> part = pixels->createWithImageInRect(inPixels)) context.drawImage(destination, *part);
    } else {
        // Places the whole picture so that the source part lands on the destination. A source
        // starting at 10 and 20 wide, going to x 100 and 60 wide, gives sx 3; the picture then
        // starts at 100 - 30 = 70, and its point 10 falls on 100.
        const double sx = destination.size.width / source.size.width;
        const double sy = destination.size.height / source.size.height;
        context.clipToRect(destination);
        picture.drawInRect(context,
            Rect(destination.origin.x - source.origin.x * sx, destination.origin.y - source.origin.y * sy,
                size.width * sx, size.height * sy));
    }
    context.restoreGState();
}

} // namespace

Ref<NSEBackgroundView> NSEBackgroundView::create(Rect frame)
{
    auto view = make<NSEBackgroundView>();
    view->setFrame(frame);
    return view;
}

NSEBackgroundView::~NSEBackgroundView() = default;

void NSEBackgroundView::setBackgroundColor(Color* color)
{
    if (color == backgroundColor_.get()) return;
    backgroundColor_ = color;
}

void NSEBackgroundView::setBackgroundImage(PlatformImage* image) { backgroundImage_ = image; }

void NSEBackgroundView::setBackgroundImageScaling(uint64_t scaling)
{
    if (scaling == backgroundImageScaling_) return;
    backgroundImageScaling_ = scaling;
    if (backgroundImage_) setNeedsDisplay(true);
}

void NSEBackgroundView::setMargin(double& margin, double value)
{
    // The margin comes in by reference, so the four setters share this one comparison and
    // redisplay rule.
    if (value == margin) return;
    margin = value;
    if (backgroundImage_) setNeedsDisplay(true);
}

void NSEBackgroundView::setLeftUnscaledBackgroundImageMargin(double margin) { setMargin(leftMargin_, margin); }
void NSEBackgroundView::setRightUnscaledBackgroundImageMargin(double margin) { setMargin(rightMargin_, margin); }
void NSEBackgroundView::setTopUnscaledBackgroundImageMargin(double margin) { setMargin(topMargin_, margin); }
void NSEBackgroundView::setBottomUnscaledBackgroundImageMargin(double margin) { setMargin(bottomMargin_, margin); }

bool NSEBackgroundView::isOpaque() const
{
    // The picture plays no part in the answer: drawn source-over on an opaque fill, it cannot make
    // a pixel see-through. Patterns are refused whatever their alpha, because their cells may
    // leave gaps.
    if (!backgroundColor_) return false;
    if (backgroundColor_->pattern()
        || (backgroundColor_->colorSpace() && backgroundColor_->colorSpace()->model() == ColorSpaceModel::Pattern))
        return false;
    return backgroundColor_->alpha() >= kOpaqueAlpha;
}

void NSEBackgroundView::drawRect(Rect)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context) return;
    if (backgroundColor_) {
        // The saved state keeps the fill colour and blend mode from leaking into the picture's
        // drawing or later drawing in the same context.
        context->saveGState();
        context->setBlendMode(BlendMode::Normal);
        context->setFillColorWithColor(backgroundColor_.get());
        context->fillRect(bounds());
        context->restoreGState();
    }
    if (backgroundImage_) drawBackgroundImage(*context);
}

void NSEBackgroundView::drawBackgroundImage(GraphicsContext& context)
{
    const PlatformImage& picture = *backgroundImage_;
    const double iw = picture.size().width, ih = picture.size().height;
    // The size is a divisor below, so zero, negative, NaN and infinite sizes end here.
    if (!(iw > 0 && ih > 0 && std::isfinite(iw) && std::isfinite(ih))) return;
    const Rect b = bounds();
    const double X = b.origin.x, Y = b.origin.y, W = b.size.width, H = b.size.height;
    const AffineTransform ctm = context.getCTM();
    const AffineTransform inverse = transformInvert(ctm);

    // The destination starts as the whole bounds, and the cases below narrow or replace it.
    // `scaled` decides whether the margins count at all.
    Rect d = b;
    bool scaled = false;
    double ex = 0, ey = 0;
    auto readTolerances = [&] {
        ex = std::hypot(ctm.a, ctm.b) * kPixelTolerance;
        ey = std::hypot(ctm.c, ctm.d) * kPixelTolerance;
    };
    switch (backgroundImageScaling_) {
    case ImageScaleProportionallyDown:
    case ImageScaleProportionallyUpOrDown: {
        double sx, sy;
        if (backgroundImageScaling_ == ImageScaleProportionallyDown) {
            sx = iw > W ? W / iw : 1;
            sy = ih > H ? H / ih : 1;
        } else {
            sx = W / iw;
            sy = H / ih;
        }
        // The smaller factor wins, and the other axis is shortened and centred. A 200 by 100
        // picture in a 100 by 100 view has sx 0.5 and sy 1, so the height becomes 50 and the
        // origin moves up by 25.
        if (sx == sy) {
            scaled = !isUnitScale(sx);
        } else if (sx < sy) {
            d.size.height = ih * sx;
            d.origin.y = Y + (H - d.size.height) * 0.5;
            scaled = !isUnitScale(sx);
        } else {
            d.size.width = iw * sy;
            d.origin.x = X + (W - d.size.width) * 0.5;
            scaled = !isUnitScale(sy);
        }
        break;
    }
    case ImageScaleAxesIndependently:
        // The size comparison needs the tolerances, so this mode reads them at once; the
        // proportional modes wait until scaling is known.
        readTolerances();
        scaled = W < iw - ex || W > iw + ex || H < ih - ey || H > ih + ey;
        break;
    default:
        // A picture larger than the view gets a negative offset and overhangs equally on both
        // sides: 140 wide in a 100 wide view starts at -20. `scaled` stays false, so margins are
        // ignored here.
        d = Rect(X + (W - iw) * 0.5, Y + (H - ih) * 0.5, iw, ih);
        break;
    }
    // Aligned only after `scaled` is settled, so that rounding to pixels cannot by itself turn an
    // unscaled picture into a nine-part one.
    d = alignedToDevicePixels(d, ctm, inverse);
    if (scaled && backgroundImageScaling_ != ImageScaleAxesIndependently) readTolerances();

    if (!scaled || (leftMargin_ <= ex && rightMargin_ <= ex && topMargin_ <= ey && bottomMargin_ <= ey)) {
        drawPicturePart(context, picture, d, Rect(0, 0, iw, ih));
        return;
    }

    // Nine parts. Margins wider than the destination share it in their proportion.
    double l = std::min(iw, leftMargin_), r = std::min(iw, rightMargin_);
    // Margins of 30 and 10 in a destination 20 wide give k = 0.5, so the bands become 15 and 5 and
    // leave no middle.
    if (l + r > d.size.width) {
        const double k = d.size.width / (l + r);
        l *= k;
        r *= k;
    }
    double bm = std::min(ih, bottomMargin_), t = std::min(ih, topMargin_);
    if (bm + t > d.size.height) {
        const double k = d.size.height / (bm + t);
        bm *= k;
        t *= k;
    }
    // Rounding the middle outward can only narrow the bands. At scale 1, with a destination from 0
    // to 100 and margins of 12.3, the middle goes from 12.3 to 87.7 out to 12 to 88, leaving bands
    // of 12. The source pieces use these same widths, so the bands keep their scale.
    const Rect c = alignedToDevicePixels(
        Rect(d.origin.x + l, d.origin.y + bm, d.size.width - l - r, d.size.height - bm - t), ctm, inverse);
    // The bands as they came out of the alignment.
    const double L = c.origin.x - d.origin.x;
    const double R = d.maxX() - c.maxX();
    const double B = c.origin.y - d.origin.y;
    const double T = d.maxY() - c.maxY();
    const bool left = L > ex, right = R > ex, bottom = B > ey, top = T > ey;
    const double middleWidth = iw - L - R, middleHeight = ih - B - T;

    // Corners have equal source and destination sizes and so are not stretched; the edge between
    // them stretches only in height. Source y counts from the picture's bottom, hence ih - T for
    // the top.
    if (left) {
        if (bottom) drawPicturePart(context, picture, Rect(d.origin.x, d.origin.y, L, B), Rect(0, 0, L, B));
        if (top) drawPicturePart(context, picture, Rect(d.origin.x, c.maxY(), L, T), Rect(0, ih - T, L, T));
        drawPicturePart(context, picture, Rect(d.origin.x, c.origin.y, L, c.size.height), Rect(0, B, L, middleHeight));
    }
    if (right) {
        if (bottom) drawPicturePart(context, picture, Rect(c.maxX(), d.origin.y, R, B), Rect(iw - R, 0, R, B));
        if (top) drawPicturePart(context, picture, Rect(c.maxX(), c.maxY(), R, T), Rect(iw - R, ih - T, R, T));
        drawPicturePart(
            context, picture, Rect(c.maxX(), c.origin.y, R, c.size.height), Rect(iw - R, B, R, middleHeight));
    }
    if (bottom)
        drawPicturePart(context, picture, Rect(c.origin.x, d.origin.y, c.size.width, B), Rect(L, 0, middleWidth, B));
    if (top)
        drawPicturePart(context, picture, Rect(c.origin.x, c.maxY(), c.size.width, T), Rect(L, ih - T, middleWidth, T));
    // The middle stretches both ways and meets the bands exactly, as they were measured from its
    // aligned edges.
    drawPicturePart(context, picture, c, Rect(L, B, middleWidth, middleHeight));
}
