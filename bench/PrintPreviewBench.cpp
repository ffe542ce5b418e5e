// Printing and thumbnails against their yardsticks:
//   - a 20-card stack printed to PDF through the print operation (the toolkit's "file" backend
//     when a display is there, else the Cairo path), one card a page, against the same 20 card
//     images drawn straight into a Cairo PDF surface at the same places. Before timing, both files
//     are rasterised with Poppler and compared page by page (within 2 per channel). Goal: at most
//     1.15×. The peak memory of each side is measured in a fresh process of its own.
//   - 50 thumbnails within 180 × 180 (thumbnailPreviewImageWithMaxSize) against each object's
//     renderer drawn into a Cairo image and scaled down with the same filter; the pixels are
//     compared first (within 1). Goal: at most 1.3×.
// Build in release and run once by hand, under xvfb-run for the toolkit's print path.
#include "bench/RatioReporter.h"
#include "deckcore/app/KXStackPrintingView.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "deckcore/render/KXUserObjectImageProvider.h"
#include "deckcore/render/KXUserObjectInPlayerPreviewView.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PDFDocument.h"
#include "platform/graphics/PDFPage.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/PrintOperation.h"
#include "platform/ui/Toolkit.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using plat::Rect;
using plat::Ref;
using plat::Size;

constexpr int kCards = 20, kThumbnails = 50;
const Size kCardSize { 400, 300 };

// The oval is built at the origin and its position passed separately, so the path holds only the
// size and the object carries the placement.
Ref<KXVectorGraphicsObject> shape(Rect rect, double r, double g, double b)
{
    auto made = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        plat::BezierPath::bezierPathWithOvalInRect(Rect({ 0, 0 }, rect.size)).get(), rect.origin);
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(plat::Color::createDeviceRGB(r, g, b, 1));
    made->setBackgroundGraphics(fill.get());
    return made;
}

// 20 cards of eight coloured ovals each, different on every card.
Ref<KXStack> stack()
{
    // Built on the first call and shared by both printing sides, so they print the very same cards
    // and later calls cost nothing.
    static Ref<KXStack> made = [] {
        auto s = KXUserObject::defaultObject<KXStack>();
        s->setQuorCardSize(kCardSize);
        for (int c = 0; c < kCards; ++c) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->addChild(shape(Rect({ 0, 0 }, kCardSize), 1, 1, 1).get());
            // Red depends on c % 5 and blue on c % 4, a pair that repeats only after 20 cards, so
            // no two cards look alike. The ovals stay on the card: the last one spans x 325 to 385
            // of 400, and none reaches below 76 + 200 = 276 of 300.
            for (int i = 0; i < 8; ++i)
                card->addChild(shape({ 10.0 + 45 * i, 20.0 + 7 * ((c + i) % 9), 60, 200 - 10.0 * i }, (c % 5) / 4.0,
                    i / 7.0, 1 - (c % 4) / 3.0)
                                   .get());
            s->addChild(card.get());
        }
        return s;
    }();
    return made;
}

std::string scratchFolder()
{
    // The folder is made on the first call and kept for the life of the process. mkdtemp writes
    // the final name over the X's, so the template has to be a writable array.
    static std::string folder = [] {
        char name[] = "/tmp/print-preview-bench-XXXXXX";
        return std::string(mkdtemp(name) ? name : "/tmp");
    }();
    return folder;
}

// MARK: Printing

// Where the view printed the last time it was asked: the imageable bounds the operation offered
// (before any print, those of the default settings).
Rect& imageable()
{
    static Rect bounds = plat::PrintOperation::imageablePageBounds({});
    return bounds;
}

// Prints the shared stack to `name`.pdf and answers the path written, or an empty string on
// failure. As a side effect it records the bounds the print used, which printDirect reads to put
// its cards at the same places.
std::string printThroughOperation(const std::string& name)
{
    plat::AutoreleasePool pool;
    auto view = KXStackPrintingView::initWithStack(stack().get());
    view->setPrintJobTitle(name);
    plat::PrintOperation::setDestinationFolder(scratchFolder());
    // The benchmark prints under the same name again and again; the last run's file goes first. A
    // missing file is no error here.
    std::filesystem::remove(std::filesystem::path(scratchFolder()) / (name + ".pdf"));
    auto operation = plat::PrintOperation::printOperationWithView(*view, {});
    operation->setJobTitle(name);
    // Both panels are off so that the print runs without anybody there to answer it.
    operation->setShowsPrintPanel(false);
    operation->setShowsProgressPanel(false);
    plat::Error error;
    if (!operation->runOperation(&error)) {
        std::fprintf(stderr, "printing failed: %s\n", error.description().c_str());
        return {};
    }
    if (view->imageablePageBounds()) imageable() = *view->imageablePageBounds();
    return operation->outputPath();
}

// The image's pixels as a Cairo surface (the image's bitmap is premultiplied A, R, G, B bytes).
cairo_surface_t* cairoSurfaceOf(plat::PlatformImage* image)
{
    // An image without a bitmap representation gives null, and printDirect then leaves that card's
    // page blank.
    auto* rep = plat::objectCast<plat::BitmapImageRep>(image->bestRepresentation());
    if (!rep) return nullptr;
    const int width = int(rep->pixelsWide()), height = int(rep->pixelsHigh());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = rep->bitmapData() + size_t(y) * size_t(rep->bytesPerRow());
        auto* to = reinterpret_cast<uint32_t*>(out + size_t(y) * size_t(stride));
        // Cairo's ARGB32 is a 32-bit number in the machine's byte order with alpha on top, so the
        // pixel is put together by shifts instead of copied: bytes FF 80 40 00 become 0xFF804000.
        // Both sides are premultiplied, so the channels need no arithmetic.
        for (int x = 0; x < width; ++x, from += 4)
            to[x] = uint32_t(from[0]) << 24 | uint32_t(from[1]) << 16 | uint32_t(from[2]) << 8 | from[3];
    }
    // The pixels were written behind Cairo's back; it must be told before it draws from the
    // surface.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The same card images drawn straight into a Cairo PDF surface, at the places the printing view
// gives them.
std::string printDirect(const std::string& name)
{
    plat::AutoreleasePool pool;
    const std::string path = (std::filesystem::path(scratchFolder()) / (name + ".pdf")).string();
    // This view is never printed; it only answers where a card goes within the page's content.
    auto placer = KXStackPrintingView::initWithStack(stack().get());
    // The content starts at zero, so `place` is relative to the imageable area, whose own origin
    // is added in the translation below.
    const Rect content({ 0, 0 }, imageable().size);
    const Rect place = placer->cardRectInContentRect(kCardSize, content);
    const double paperHeight = plat::PrintOperation::paperSize({}).height;
    cairo_surface_t* pdf
        = cairo_pdf_surface_create(path.c_str(), plat::PrintOperation::paperSize({}).width, paperHeight);
    cairo_t* cr = cairo_create(pdf);
    for (const auto& child : stack()->quorChildren()) {
        auto* card = plat::objectCast<KXCard>(child.get());
        plat::Ref<plat::PlatformImage> image
            = plat::query<KXUserObjectImageProvider>(card)->imageOfSizeVisualizationProtocol(
                kCardSize, &KXVisualization::protocol());
        cairo_surface_t* surface = image ? cairoSurfaceOf(image.get()) : nullptr;
        if (surface) {
            cairo_save(cr);
            // The imageable bounds are measured from the bottom of the paper, Cairo's y from the
            // top. With paper 800 high and an area 780 high at y 12, the area's top is at 800 - 12
            // - 780 = 8, and a card placed 5 into it starts at 13.
            cairo_translate(cr, imageable().origin.x + place.origin.x,
                paperHeight - imageable().origin.y - imageable().size.height + place.origin.y);
            cairo_scale(cr, place.size.width / kCardSize.width, place.size.height / kCardSize.height);
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(surface);
        }
        // Called for a card without an image too, so that the page numbers stay in step with the
        // cards and the fault shows up as a pixel difference.
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status is asked for only afterwards, and
    // before the surface is destroyed.
    cairo_surface_finish(pdf);
    const bool ok = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(pdf);
    return ok ? path : std::string();
}

// The pages of a PDF file rasterised at 72 dpi onto white.
std::vector<Ref<plat::BitmapContext>> rasterised(const std::string& path)
{
    std::vector<Ref<plat::BitmapContext>> pages;
    Ref<plat::PDFDocument> document = plat::PDFDocument::createWithFile(path);
    if (!document) return pages;
    // PDF pages count from 1, hence the bounds of the loop.
    for (size_t n = 1; n <= document->numberOfPages(); ++n) {
        Ref<plat::PDFPage> page = document->page(n);
        Ref<plat::Image> image = page ? page->createImage(1) : nullptr;
        // One page that cannot be drawn empties the whole result, so the caller sees a wrong page
        // count instead of a shifted comparison.
        if (!image) return {};
        auto bitmap = plat::BitmapContext::create(
            nullptr, image->width(), image->height(), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        // White goes under the page image so that places the PDF leaves unpainted compare as paper
        // and not as transparent pixels.
        bitmap->setRGBFillColor(1, 1, 1, 1);
        bitmap->fillRect(Rect(0, 0, double(image->width()), double(image->height())));
        bitmap->drawImage(Rect(0, 0, double(image->width()), double(image->height())), *image);
        pages.push_back(bitmap);
    }
    return pages;
}

int largestDifference(plat::BitmapContext& a, plat::BitmapContext& b)
{
    // 256 is more than two bytes can differ, so pages of unequal size fail whatever the tolerance.
    if (a.width() != b.width() || a.height() != b.height()) return 256;
    int largest = 0;
    for (size_t y = 0; y < a.height(); ++y) {
        const auto* p = static_cast<const uint8_t*>(a.data()) + y * a.bytesPerRow();
        const auto* q = static_cast<const uint8_t*>(b.data()) + y * b.bytesPerRow();
        // Only the width × 4 bytes of pixels are compared; a row may be longer, and its padding
        // means nothing.
        for (size_t i = 0; i < a.width() * 4; ++i) largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    }
    return largest;
}

bool printoutsAgree()
{
    // The operation must print first: it updates the imageable bounds that printDirect then reads.
    // Swapped, the direct pages would be placed by the default settings.
    const std::string ours = printThroughOperation("ours"), direct = printDirect("direct");
    auto a = rasterised(ours), b = rasterised(direct);
    // Checking against kCards, and not just one side against the other, keeps two empty results
    // from passing as equal.
    if (a.size() != size_t(kCards) || b.size() != a.size()) {
        std::printf("pages: %zu printed, %zu drawn directly\n", a.size(), b.size());
        return false;
    }
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, largestDifference(*a[i], *b[i]));
    std::printf("Printed pages against the direct drawing: largest difference %d\n", largest);
    return largest <= 2;
}

// MARK: Thumbnails

std::vector<Ref<KXNode>>& thumbnailObjects()
{
    // The static holder keeps the card and its objects in a living stack for as long as the
    // thumbnails are drawn.
    static std::vector<Ref<KXNode>> objects = [] {
        // On a card of their own, so that the printed stack stays the one whose pages are compared.
        static Ref<KXStack> holder = KXUserObject::defaultObject<KXStack>();
        holder->setQuorCardSize(kCardSize);
        auto card = KXUserObject::defaultObject<KXCard>();
        holder->addChild(card.get());
        std::vector<Ref<KXNode>> made;
        // Widths run from 120 to 659 and heights from 90 to 174, so the first six ovals (up to 175
        // wide) fit within 180 and the rest, from 186 on, must be scaled down; both cases are
        // covered.
        for (int i = 0; i < kThumbnails; ++i) {
            auto object = shape({ 5.0 + i, 5.0 + 2 * i, 120 + 11.0 * i, 90 + 7.0 * (i % 13) }, (i % 3) / 2.0,
                (i % 5) / 4.0, (i % 7) / 6.0);
            card->addChild(object.get());
            made.push_back(object);
        }
        return made;
    }();
    return objects;
}

std::vector<Ref<plat::PlatformImage>> thumbnailsOurs()
{
    std::vector<Ref<plat::PlatformImage>> images;
    for (const auto& object : thumbnailObjects())
        images.push_back(KXUserObjectPreviewView::thumbnailPreviewImageWithMaxSize<KXUserObjectInPlayerPreviewView>(
            { 180, 180 }, object.get()));
    return images;
}

// Each object's player renderer drawn into a Cairo image of its drawn bounds, then scaled with
// the best filter into a thumbnail of the same size.
std::vector<cairo_surface_t*> thumbnailsDirect()
{
    // The caller owns the surfaces in the result and must destroy each one.
    std::vector<cairo_surface_t*> thumbnails;
    for (const auto& object : thumbnailObjects()) {
        plat::AutoreleasePool pool;
        auto* visualization
            = plat::objectCast<KXGenericVisualization>(object->queryQuorInterface(KXPlayerVisualization::protocol()));
        Ref<KXGenericRenderer> renderer = visualization->queryRenderer();
        const plat::AffineTransform T = plat::query<KXGeometryAttributes>(object.get())->affineTransform();
        auto region = KXMutableRegion::region();
        // The renderer reports its region in the object's own coordinates; T takes it to the
        // card's, where the bounds are rounded to whole pixels for the bitmap's size.
        renderer->unionBoundingRegionWithRegion(region.get());
        region->applyAffineTransform(T);
        const Rect B = plat::rectIntegral(region->boundingRect());
        auto preview = plat::BitmapContext::create(nullptr, size_t(B.size.width), size_t(B.size.height), 8, 0,
            plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        {
            plat::CurrentGraphicsContextScope current(preview.get());
            plat::setCurrentGraphicsContextFlipped(true);
            // Turns y over within the bitmap: y becomes height - y. The matrix added next applies
            // to the object's points before this one does.
            preview->concatCTM({ 1, 0, 0, -1, 0, B.size.height });
            // The object's transform, shifted so that the corner of its bounds lands on 0, 0: an
            // object moved by 5, 5 with bounds starting at 5, 5 ends up with no translation.
            preview->concatCTM({ T.a, T.b, T.c, T.d, T.tx - B.origin.x, T.ty - B.origin.y });
            // The renderer wants the area to draw in its own coordinates, so the whole bitmap is
            // taken back through the inverse of the matrix just added. The two matrices must stay
            // the same, or parts of the object would be left out.
            auto drawn = KXMutableRegion::regionWithRect(Rect({ 0, 0 }, B.size));
            drawn->applyAffineTransform(
                plat::transformInvert({ T.a, T.b, T.c, T.d, T.tx - B.origin.x, T.ty - B.origin.y }));
            renderer->drawRegionWithDelegate(drawn.get(), KXGenericRenderDelegate::delegateWithDrawable(nullptr).get());
        }
        // Cairo reads the bitmap's memory directly below, so pending drawing has to be in it by
        // now.
        preview->flush();
        const double w = B.size.width, h = B.size.height;
        // The scale starts at 1, so small objects are not enlarged. Bounds of 240 × 90 give 180 /
        // 240 = 0.75 and a thumbnail of 180 × 68, the height rounded up from 67.5.
        double s = 1;
        if (w > 180 || h > 180) s = w > h ? 180 / w : 180 / h;
        const int tw = int(std::ceil(w * s)), th = int(std::ceil(h * s));
        // The surface borrows the bitmap's pixels without copying them, so it has to be destroyed
        // before `preview` goes at the end of the pass.
        cairo_surface_t* source = cairo_image_surface_create_for_data(static_cast<unsigned char*>(preview->data()),
            CAIRO_FORMAT_ARGB32, int(preview->width()), int(preview->height()), int(preview->bytesPerRow()));
        cairo_surface_t* thumbnail = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, tw, th);
        cairo_t* cr = cairo_create(thumbnail);
        // Each axis has its own scale because of the rounding up: 240 × 90 into 180 × 68 is 0.75
        // across but about 0.756 down, which fills the last row.
        cairo_scale(cr, double(tw) / w, double(th) / h);
        // As images draw: the edge pixels padded outwards, the drawing cut to the image.
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_clip(cr);
        cairo_set_source_surface(cr, source, 0, 0);
        // Filter and extend belong to the pattern that cairo_set_source_surface has just made; set
        // before it, they would be lost.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(source);
        cairo_surface_flush(thumbnail);
        thumbnails.push_back(thumbnail);
    }
    return thumbnails;
}

bool thumbnailsAgree()
{
    auto ours = thumbnailsOurs();
    auto direct = thumbnailsDirect();
    int largest = 0;
    bool sizes = ours.size() == direct.size();
    // Testing `sizes` first keeps the loop from indexing past the shorter list when the counts
    // differ.
    for (size_t i = 0; sizes && i < ours.size(); ++i) {
        cairo_surface_t* d = direct[i];
        const int w = cairo_image_surface_get_width(d), h = cairo_image_surface_get_height(d);
        // A missing thumbnail counts as a size difference. Sizes are rounded up, as the direct
        // side rounds its own.
        if (!ours[i] || int(std::ceil(ours[i]->size().width)) != w || int(std::ceil(ours[i]->size().height)) != h) {
            sizes = false;
            break;
        }
        auto bitmap = plat::BitmapContext::create(
            nullptr, size_t(w), size_t(h), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
        // Copy puts the premultiplied pixels down as they are, alpha included, so the soft edges
        // of the ovals are compared without blending.
        bitmap->setBlendMode(plat::BlendMode::Copy);
        ours[i]->drawInRect(*bitmap, Rect(0, 0, double(w), double(h)));
        bitmap->flush();
        for (int y = 0; y < h; ++y) {
            const auto* p = static_cast<const uint8_t*>(bitmap->data()) + size_t(y) * bitmap->bytesPerRow();
            const auto* q = cairo_image_surface_get_data(d) + size_t(y) * size_t(cairo_image_surface_get_stride(d));
            for (int x = 0; x < w * 4; ++x) largest = std::max(largest, std::abs(int(p[x]) - int(q[x])));
        }
    }
    // Reached after the early break as well, so the direct surfaces are released in either case.
    for (cairo_surface_t* surface : direct) cairo_surface_destroy(surface);
    std::printf("Thumbnails against the direct drawing: %s, largest difference %d\n",
        sizes ? "same sizes" : "SIZES DIFFER", largest);
    return sizes && largest <= 1;
}

// MARK: Benchmarks

void BM_PrintStack(benchmark::State& state)
{
    // The stack and the imageable bounds already exist from the comparison in main, so building
    // them is not timed.
    for (auto _ : state) benchmark::DoNotOptimize(printThroughOperation("ours"));
}

void BM_PrintStackDirect(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(printDirect("direct"));
}

void BM_Thumbnails(benchmark::State& state)
{
    for (auto _ : state) {
        // The print functions open a pool themselves but thumbnailsOurs does not; without this
        // one, autoreleased objects would pile up over the iterations.
        plat::AutoreleasePool pool;
        benchmark::DoNotOptimize(thumbnailsOurs());
    }
}

void BM_ThumbnailsDirect(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        // Freeing the surfaces is part of the timed work, just as the other side releases its
        // images within the iteration.
        for (cairo_surface_t* surface : thumbnailsDirect()) cairo_surface_destroy(surface);
    }
}

// The ratios in main look these benchmarks up by function name, so a renamed function needs its
// string there changed too.
BENCHMARK(BM_PrintStack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintStackDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnails)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailsDirect)->Unit(benchmark::kMillisecond);

// The peak resident set of one print by `side` ("ours" or "direct") in a fresh process: this
// program run again with --peak-of=side.
long peakOf(const char* program, const char* side)
{
    // The quotes keep a program path with spaces in one piece for the shell.
    const std::string command = std::string("'") + program + "' --peak-of=" + side;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    long kib = -1;
    if (std::fscanf(pipe, "%ld", &kib) != 1) kib = -1;
    // Waits for the child to end, so the two measurements never run at the same time. A child that
    // printed no number yields -1.
    pclose(pipe);
    return kib;
}

} // namespace

int main(int argc, char** argv)
{
    plat::AutoreleasePool pool;
    const bool toolkit = plat::startToolkit();
    if (toolkit) plat::PrintOperation::setPrintBackendsForTesting("file");
    // This mode comes before any other output because the parent reads the first thing on stdout
    // as the number.
    if (argc == 2 && std::strncmp(argv[1], "--peak-of=", 10) == 0) {
        const std::string side = argv[1] + 10;
        (void)stack();
        // The high-water mark only ever rises. The stack is built before it is read, so the
        // difference shows what the print added to the peak and not the cost of the cards.
        const long before = bench::highWaterMarkKiB();
        (void)(side == "ours" ? printThroughOperation("peak-ours") : printDirect("peak-direct"));
        std::printf("%ld\n", bench::highWaterMarkKiB() - before);
        return 0;
    }
    std::printf("Printing through %s\n", toolkit ? "the toolkit's file backend" : "the Cairo path (no display)");
    // Thumbnails are compared only when the pages agree. The checks also fill the shared statics,
    // which leaves that work out of the timings.
    const bool agree = printoutsAgree() && thumbnailsAgree();
    std::printf("Outputs agree: %s\n", agree ? "yes" : "NO");
    std::fflush(stdout);
    // Times of two sides that draw different things cannot be compared, so nothing is measured
    // then.
    if (!agree) return 1;
    std::printf("Peak memory growth of one print: %ld KiB through the operation, %ld KiB direct\n",
        peakOf(argv[0], "ours"), peakOf(argv[0], "direct"));
    std::fflush(stdout);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio("20-card print / direct PDF", "BM_PrintStack", "BM_PrintStackDirect", 1.15);
    reporter.printRatio("50 thumbnails / direct", "BM_Thumbnails", "BM_ThumbnailsDirect", 1.3);
    std::filesystem::remove_all(scratchFolder());
    return 0;
}
