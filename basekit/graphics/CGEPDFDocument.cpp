#include "basekit/graphics/CGEPDFDocument.h"

#include "basekit/graphics/CFETemporaryFileURL.h"
#include "platform/graphics/PDFContext.h"

#include <unistd.h>
#include <vector>

namespace {

// Writes the pages into a new PDF file named after `name` and `object`, and opens it.
void showPages(const std::vector<plat::Ref<plat::PDFPage>>& pages, const plat::Rect* documentBox, std::string_view name,
    const void* object)
{
    auto path = CFEURLCreateTemporaryFileURLForObject(CFETypeIdentifier::PDF, name, object);
    if (!path) return;
    std::vector<uint8_t> bytes;
    bool drawn = false;
    if (auto pdf = plat::PDFContext::createWithConsumer(plat::DataConsumer::createWithBuffer(&bytes), documentBox)) {
        for (const auto& page : pages) {
            plat::Rect box = page->boxRect(plat::PDFBox::Media);
            // The page context's default user space is the page's own: its media box shows.
            pdf->beginPage(&box);
            page->drawInContext(*pdf);
            pdf->endPage();
        }
        pdf->close();
        drawn = !bytes.empty();
    }
    if (!drawn || !CFEWriteTemporaryFile(*path, bytes.data(), bytes.size())) {
        ::unlink(path->c_str());
        return;
    }
    CFEOpenWithDefaultApplication(*path);
}

} // namespace

void CGEPDFDocumentShowAs(const plat::PDFDocument* document, std::string_view name, const void* object)
{
    if (!document) return;
    std::vector<plat::Ref<plat::PDFPage>> pages;
    for (size_t n = 1; n <= document->numberOfPages(); ++n)
        if (auto page = document->page(n)) pages.push_back(std::move(page));
    // The document's default box (US Letter) only matters for a document without pages.
    showPages(pages, nullptr, name, object);
}

void CGEPDFDocumentShow(const plat::PDFDocument* document)
{
    CGEPDFDocumentShowAs(document, "CGPDFDocumentRef", document);
}

void CGEPDFPageShowAs(const plat::PDFPage* page, std::string_view name, const void* object)
{
    if (!page) return;
    plat::Rect box = page->boxRect(plat::PDFBox::Media);
    showPages({ plat::Ref<plat::PDFPage>(const_cast<plat::PDFPage*>(page)) }, &box, name, object);
}

void CGEPDFPageShow(const plat::PDFPage* page) { CGEPDFPageShowAs(page, "CGPDFPageRef", page); }
