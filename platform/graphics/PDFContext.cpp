/*
 * Writes PDF pages through a Cairo PDF surface whose output goes to a DataConsumer. The factories
 * make the surface, beginPage attaches a cairo_t on it to the inherited drawing state, and endPage
 * shows the page and detaches it. A null surface_ means the document is closed and a null page_
 * that no page is open; the methods test these, so ending or closing twice does nothing.
 */
#include "platform/graphics/PDFContext.h"

#include "platform/graphics/GraphicsContextImpl.h"

#include <cairo-pdf.h>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(PDFContext, "plat::PDFContext")

namespace {

cairo_status_t writeToConsumer(void* closure, const unsigned char* data, unsigned int length)
{
    auto* consumer = static_cast<DataConsumer*>(closure);
    // A short write is reported as an error, as Cairo would otherwise count the missing bytes as
    // written.
    return consumer->putBytes(data, length) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

PDFContext::PDFContext()
    : GraphicsContext(Kind::PDF)
{
}

Ref<PDFContext> PDFContext::createWithConsumer(Ref<DataConsumer> consumer, const Rect* mediaBox, const Dictionary* info)
{
    if (!consumer) return {};
    Rect box = mediaBox ? rectStandardize(*mediaBox) : Rect(0, 0, 612, 792);
    if (rectIsEmpty(box)) return {};
    auto c = make<PDFContext>();
    c->consumer_ = std::move(consumer);
    c->mediaBox_ = box;
    // Cairo gets a bare pointer to the consumer, so consumer_ must hold its reference until the
    // surface is finished.
    cairo_surface_t* s
        = cairo_pdf_surface_create_for_stream(writeToConsumer, c->consumer_.get(), box.size.width, box.size.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        // surface_ is still null here, so the destructor's close() does not release the surface a
        // second time.
        return {};
    }
    if (info) {
        auto set = [&](const char* key, cairo_pdf_metadata_t which) {
            if (const Value* v = info->find(key); v && v->isString())
                cairo_pdf_surface_set_metadata(s, which, v->asString().c_str());
        };
        set(PDFContextKey::Title, CAIRO_PDF_METADATA_TITLE);
        set(PDFContextKey::Author, CAIRO_PDF_METADATA_AUTHOR);
        set(PDFContextKey::Subject, CAIRO_PDF_METADATA_SUBJECT);
        set(PDFContextKey::Keywords, CAIRO_PDF_METADATA_KEYWORDS);
        set(PDFContextKey::Creator, CAIRO_PDF_METADATA_CREATOR);
    }
    c->surface_ = s;
    return c;
}

Ref<PDFContext> PDFContext::createWithFile(const std::string& path, const Rect* mediaBox, const Dictionary* info)
{
    auto consumer = DataConsumer::createWithFile(path);
    if (!consumer) return {};
    return createWithConsumer(std::move(consumer), mediaBox, info);
}

PDFContext::~PDFContext() { close(); }

void PDFContext::beginPage(const Rect* mediaBox)
{
    if (!surface_) return;
    if (page_) endPage();
    Rect box = mediaBox ? rectStandardize(*mediaBox) : mediaBox_;
    // The document's box was checked as non-empty at creation, so it can always stand in.
    if (rectIsEmpty(box)) box = mediaBox_;
    pageBox_ = box;
    auto* s = static_cast<cairo_surface_t*>(surface_);
    // Cairo wants the page size set before anything is drawn on the page.
    cairo_pdf_surface_set_size(s, box.size.width, box.size.height);
    cairo_t* cr = cairo_create(s);
    page_ = cr;
    // Flips y-up page space to Cairo's y-down space. For a box at (10, 20) of 100 × 200, the
    // lower-left corner (10, 20) lands on (0, 200) and the upper-left (10, 220) on (0, 0).
    impl_->attach(cr, AffineTransform { 1, 0, 0, -1, -box.origin.x, box.origin.y + box.size.height });
}

void PDFContext::endPage()
{
    if (!page_) return;
    auto* cr = static_cast<cairo_t*>(page_);
    while (!impl_->layers.empty()) endTransparencyLayer();
    cairo_show_page(cr);
    // Detached while the cairo_t is still held, so impl_ is not left attached to a released one.
    impl_->detach();
    cairo_destroy(cr);
    page_ = nullptr;
}

bool PDFContext::isPageOpen() const { return page_ != nullptr; }

void PDFContext::close()
{
    endPage();
    if (!surface_) return;
    auto* s = static_cast<cairo_surface_t*>(surface_);
    // Finishing writes the rest of the document through writeToConsumer, so the consumer is let go
    // only afterwards.
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    surface_ = nullptr;
    consumer_ = nullptr;
}

bool PDFContext::deviceExtent(long& width, long& height) const
{
    if (!page_) return false;
    // Part points round up, so the extent covers the whole page: 595.28 gives 596.
    width = long(std::ceil(pageBox_.size.width));
    height = long(std::ceil(pageBox_.size.height));
    return true;
}

} // namespace plat
