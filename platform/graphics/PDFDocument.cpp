#include "platform/graphics/PDFDocument.h"

#include "platform/graphics/PDFBackend.h"
#include "platform/graphics/PDFPage.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plat {

QUOR_DEFINE_CLASS(PDFDocument, "plat::PDFDocument")

namespace {

// Opening documents touches Poppler's process-wide parameters (made by the first document).
std::mutex& openingLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

Error corrupt(const std::string& why)
{
    return Error(CocoaErrorDomain, FileReadCorruptFileError, "The PDF document could not be opened: " + why);
}

Rect rectOf(const PDFRectangle* r)
{
    if (!r) return {};
    return rectStandardize(Rect(r->x1, r->y1, r->x2 - r->x1, r->y2 - r->y1));
}

// Whether every corner of every box is a finite number within the coordinates a page may use
// (a box reaching to 1e39 would overflow every size and pixel count made from it).
bool hasUsableBoxes(const PDFPage::Info& info)
{
    for (const Rect& box : { info.media, info.crop, info.bleed, info.trim, info.art })
        for (double v : { box.minX(), box.minY(), box.maxX(), box.maxY() })
            if (!(std::fabs(v) <= PDFPage::MaxBoxCoordinate)) return false;
    return true;
}

} // namespace

PDFDocument::Backend::~Backend()
{
    core.reset();
    if (document) g_object_unref(document);
}

PDFDocument::PDFDocument()
    : backend_(std::make_unique<Backend>())
{
}

PDFDocument::~PDFDocument() = default;

bool PDFDocument::hasPDFHeader(const Data& bytes)
{
    // Readers accept the header anywhere in the first 1024 bytes (after a mail header, say).
    std::string_view head = bytes.view().substr(0, 1024);
    return head.find("%PDF-") != std::string_view::npos;
}

Ref<PDFDocument> PDFDocument::createWithData(const Data& bytes, Error* error)
{
    if (bytes.empty()) {
        setError(error, corrupt("no data"));
        return {};
    }
    if (!hasPDFHeader(bytes)) {
        setError(error, corrupt("the data is no PDF document"));
        return {};
    }
    if (bytes.size() > size_t(INT32_MAX)) {
        setError(error, corrupt("the document is too large"));
        return {};
    }
    auto doc = make<PDFDocument>();
    doc->data_ = bytes;
    Backend& b = *doc->backend_;

    std::lock_guard opening(openingLock());
    // poppler-glib reads the bytes in place; the GBytes holds a share of them.
    auto* holder = new Data(bytes);
    GBytes* gbytes = g_bytes_new_with_free_func(
        holder->bytes(), holder->size(), [](gpointer p) { delete static_cast<Data*>(p); }, holder);
    GError* gerror = nullptr;
    b.document = poppler_document_new_from_bytes(gbytes, nullptr, &gerror);
    g_bytes_unref(gbytes);
    if (!b.document) {
        setError(error, corrupt(gerror ? gerror->message : "unreadable"));
        if (gerror) g_error_free(gerror);
        return {};
    }
    // The core reader over the same bytes (which the document keeps). poppler-glib has made
    // Poppler's global parameters by now.
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    auto* stream = new MemStream(
        reinterpret_cast<const char*>(doc->data_.bytes()), 0, Goffset(doc->data_.size()), ::Object(objNull));
    b.core = std::make_unique<PDFDoc>(stream);
    if (!b.core->isOk()) b.core.reset(); // the boxes then come from poppler-glib alone
    return doc;
}

Ref<PDFDocument> PDFDocument::createWithProvider(const DataProvider* provider, Error* error)
{
    if (!provider) {
        setError(error, corrupt("no data"));
        return {};
    }
    // Bytes that can change are copied once (copyData does that), so the document never moves.
    return createWithData(provider->copyData(), error);
}

Ref<PDFDocument> PDFDocument::createWithFile(const std::string& path, Error* error)
{
    auto provider = DataProvider::createWithFile(path);
    if (!provider) {
        Error e(CocoaErrorDomain, FileNoSuchFileError, "The file could not be read: " + path);
        e.userInfo.set(FilePathErrorKey, Value(path));
        setError(error, std::move(e));
        return {};
    }
    return createWithData(provider->copyData(), error);
}

size_t PDFDocument::numberOfPages() const
{
    std::lock_guard guard(backend_->lock);
    int n = poppler_document_get_n_pages(backend_->document);
    return n > 0 ? size_t(n) : 0;
}

Ref<PDFPage> PDFDocument::page(size_t pageNumber, Error* error) const
{
    Backend& b = *backend_;
    PDFPage::Info info;
    PopplerPage* page = nullptr;
    {
        std::lock_guard guard(b.lock);
        int count = poppler_document_get_n_pages(b.document);
        if (pageNumber < 1 || pageNumber > size_t(std::max(count, 0))) return {};
        page = poppler_document_get_page(b.document, int(pageNumber - 1));
        if (!page) return {};
        Page* core = b.core ? b.core->getPage(int(pageNumber)) : nullptr;
        if (core) {
            info.media = rectOf(core->getMediaBox());
            info.crop = rectOf(core->getCropBox());
            info.bleed = rectOf(core->getBleedBox());
            info.trim = rectOf(core->getTrimBox());
            info.art = rectOf(core->getArtBox());
            info.rotation = core->getRotate();
        } else {
            // Only the crop box is known; a page shown with width and height exchanged is taken
            // as turned a quarter.
            PopplerRectangle crop {};
            poppler_page_get_crop_box(page, &crop);
            info.media = info.crop = info.bleed = info.trim = info.art
                = rectStandardize(Rect(crop.x1, crop.y1, crop.x2 - crop.x1, crop.y2 - crop.y1));
            double w = 0, h = 0;
            poppler_page_get_size(page, &w, &h);
            info.rotation = std::fabs(w - info.crop.size.width) > 0.5 ? 90 : 0;
        }
    }
    auto result = make<PDFPage>();
    // Set up even when refused: the page object gives Poppler's page back under the lock.
    result->setUp(Ref<PDFDocument>(const_cast<PDFDocument*>(this)), pageNumber, page, info);
    if (!hasUsableBoxes(info)) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%.0f", PDFPage::MaxBoxCoordinate);
        setError(error,
            corrupt("page " + std::to_string(pageNumber) + " has a page box that is not finite or reaches beyond "
                + limit + " points"));
        return {};
    }
    return result;
}

std::string PDFDocument::description() const
{
    return "<PDFDocument " + std::to_string(numberOfPages()) + " pages, " + std::to_string(data_.size()) + " bytes>";
}

} // namespace plat
