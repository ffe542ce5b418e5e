#include "platform/graphics/PDFPage.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsContextImpl.h"
#include "platform/graphics/PDFBackend.h"

#include <cmath>
#include <numbers>

namespace plat {

QUOR_DEFINE_CLASS(PDFPage, "plat::PDFPage")

namespace {

int normalizedAngle(int degrees)
{
    // The nearest multiple of 90, in 0…270.
    long quarters = std::lround(double(degrees) / 90.0) % 4;
    if (quarters < 0) quarters += 4;
    return int(quarters * 90);
}

// The space in which poppler-glib draws a page: the crop box turned by the page's rotation, its
// top-left corner at the origin, y down, one unit per point. This is where Poppler's page
// transform at 72 dpi for an upside-down device (Cairo's) puts a point (x, y) of the page's
// default user space.
AffineTransform popplerPageTransform(const Rect& crop, int rotation)
{
    double x1 = crop.minX(), y1 = crop.minY(), x2 = crop.maxX(), y2 = crop.maxY();
    switch (rotation) {
    case 90:
        return { 0, 1, 1, 0, -y1, -x1 };
    case 180:
        return { -1, 0, 0, 1, x2, -y1 };
    case 270:
        return { 0, -1, -1, 0, y2, x2 };
    default:
        return { 1, 0, 0, -1, -x1, y2 };
    }
}

// Turns `box` clockwise by `rotation` about its centre and puts that centre at the origin.
AffineTransform centredTurn(const Rect& box, int rotation)
{
    AffineTransform t = transformMakeTranslation(-rectMidX(box), -rectMidY(box));
    return transformConcat(t, transformMakeRotation(-double(rotation) * std::numbers::pi / 180.0));
}

// Rotation by multiples of 90 degrees leaves rounding noise (cos 90° ≈ 6e-17); snap it.
AffineTransform snapped(AffineTransform t)
{
    for (double* v : { &t.a, &t.b, &t.c, &t.d })
        if (std::fabs(*v) < 1e-12) *v = 0;
    return t;
}

} // namespace

PDFPage::PDFPage() = default;

PDFPage::~PDFPage()
{
    if (page_) {
        // The page object belongs to the document's Poppler state.
        std::lock_guard guard(document_->backend().lock);
        g_object_unref(static_cast<PopplerPage*>(page_));
    }
}

void PDFPage::setUp(Ref<PDFDocument> document, size_t number, void* popplerPage, const Info& info)
{
    document_ = std::move(document);
    number_ = number;
    page_ = popplerPage;
    info_ = info;
    rotation_ = normalizedAngle(info.rotation);
}

Rect PDFPage::boxRect(PDFBox box) const
{
    switch (box) {
    case PDFBox::Media:
        return info_.media;
    case PDFBox::Crop:
        return info_.crop;
    case PDFBox::Bleed:
        return info_.bleed;
    case PDFBox::Trim:
        return info_.trim;
    case PDFBox::Art:
        return info_.art;
    }
    return info_.crop;
}

AffineTransform PDFPage::drawingTransform(PDFBox box, const Rect& rect, int rotate, bool preserveAspectRatio) const
{
    Rect effective = rectIntersection(boxRect(box), info_.media);
    if (rectIsNull(effective)) effective = info_.media;
    int turn = normalizedAngle(rotation_ + rotate);
    double w = effective.size.width, h = effective.size.height;
    if (turn == 90 || turn == 270) std::swap(w, h);
    Rect target = rectStandardize(rect);
    double sx = w > 0 ? target.size.width / w : 1, sy = h > 0 ? target.size.height / h : 1;
    if (preserveAspectRatio) sx = sy = std::min(sx, sy);
    sx = std::min(sx, 1.0);
    sy = std::min(sy, 1.0);
    AffineTransform t = transformConcat(centredTurn(effective, turn), transformMakeScale(sx, sy));
    return snapped(transformConcat(t, transformMakeTranslation(rectMidX(target), rectMidY(target))));
}

void PDFPage::drawInContext(GraphicsContext& context) const
{
    GraphicsContext::Impl& d = context.impl();
    if (!d.usable() || !page_) return;
    Rect crop = info_.crop;
    if (rectIsEmpty(crop)) return;
    // Our user space is the page's default user space; poppler-glib draws in its own page space.
    cairo_matrix_t fromPoppler = toCairo(transformInvert(popplerPageTransform(crop, rotation_)));
    double alpha = d.st().alpha;
    auto* page = static_cast<PopplerPage*>(page_);
    std::mutex* lock = &document_->backend().lock;
    auto render = [page, lock, crop, fromPoppler, alpha](cairo_t* c, double, double) {
        cairo_save(c);
        // The page draws with Cairo operators of its own: it goes into a group first, which is
        // then composited as one object with the operator and alpha of the context.
        cairo_push_group(c);
        cairo_set_operator(c, CAIRO_OPERATOR_OVER);
        // poppler-glib does not clip to the crop box itself.
        cairo_rectangle(c, crop.origin.x, crop.origin.y, crop.size.width, crop.size.height);
        cairo_clip(c);
        cairo_transform(c, &fromPoppler);
        {
            std::lock_guard guard(*lock);
            poppler_page_render(page, c);
        }
        cairo_pop_group_to_source(c);
        cairo_paint_with_alpha(c, alpha);
        cairo_restore(c);
    };
    auto cropPath = MutablePath::create();
    cropPath->addRect(crop, &d.st().ctm);
    DrawOp op;
    op.direct = render;
    op.source = render;
    op.coveragePath = cropPath;
    op.deviceBounds = rectInset(rectApplyTransform(crop, d.userToCairo()), -1, -1);
    d.composite(op);
}

Ref<Image> PDFPage::createImage(double scale) const
{
    if (!(scale > 0) || !std::isfinite(scale)) return {};
    Rect crop = info_.crop;
    double w = crop.size.width, h = crop.size.height;
    if (rotation_ == 90 || rotation_ == 270) std::swap(w, h);
    double pw = std::ceil(w * scale - 1e-9), ph = std::ceil(h * scale - 1e-9);
    if (!(pw >= 1) || !(ph >= 1) || pw > 32767 || ph > 32767) return {};
    auto bitmap = BitmapContext::create(nullptr, size_t(pw), size_t(ph), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    if (!bitmap) return {};
    // The turned crop box, scaled, with its lower-left corner at the bitmap's origin.
    AffineTransform t = transformConcat(centredTurn(crop, rotation_), transformMakeScale(scale, scale));
    t = transformConcat(t, transformMakeTranslation(w * scale / 2, h * scale / 2));
    bitmap->concatCTM(snapped(t));
    drawInContext(*bitmap);
    return bitmap->createImage();
}

std::string PDFPage::description() const
{
    const Rect& m = info_.media;
    return "<PDFPage " + std::to_string(number_) + ": media box {" + std::to_string(m.origin.x) + ", "
        + std::to_string(m.origin.y) + ", " + std::to_string(m.size.width) + ", " + std::to_string(m.size.height)
        + "}, rotation " + std::to_string(rotation_) + ">";
}

} // namespace plat
