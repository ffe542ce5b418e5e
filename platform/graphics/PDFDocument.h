// PDF documents as sources: a document read from bytes or a file (through Poppler), its pages
// (PDFPage.h) drawn into any graphics context or rendered into images.
//
//   plat::Error error;
//   if (auto document = plat::PDFDocument::createWithFile(path, &error)) {
//       for (size_t n = 1; n <= document->numberOfPages(); ++n)
//           if (auto page = document->page(n)) page->drawInContext(*context);
//   }
//
// Pages are numbered from 1, as the original numbers them. A document keeps its bytes (shared,
// never copied) for as long as it or one of its pages lives; `data()` answers them, so a document
// can be written out again unchanged. Documents and pages may be used from several threads:
// Poppler's state of a document is touched under the document's own lock.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/graphics/DataProvider.h"

#include <memory>
#include <string>

namespace plat {

class PDFPage;

class PDFDocument : public Object {
    QUOR_OBJECT(PDFDocument, Object)
public:
    // Null with `error` set (Cocoa domain, FileReadCorruptFileError) when the bytes are no PDF
    // document (no "%PDF-" header in the first kilobyte), cannot be read, or are encrypted.
    [[nodiscard]] static Ref<PDFDocument> createWithData(const Data& bytes, Error* error = nullptr);
    // The provider's bytes, copied once (a provider over live memory could change them).
    [[nodiscard]] static Ref<PDFDocument> createWithProvider(const DataProvider* provider, Error* error = nullptr);
    // FileNoSuchFileError when the file cannot be read.
    [[nodiscard]] static Ref<PDFDocument> createWithFile(const std::string& path, Error* error = nullptr);
    // Whether the bytes start like a PDF document (a cheap test; opening may still fail).
    static bool hasPDFHeader(const Data& bytes);

    size_t numberOfPages() const;
    // Page `pageNumber` (1 to numberOfPages()); null outside that range. Each call answers a new
    // page object over the same page; a page keeps its document alive. A page whose boxes are
    // not finite or reach beyond PDFPage::MaxBoxCoordinate cannot be shown: null, with `error`
    // set (Cocoa domain, FileReadCorruptFileError).
    Ref<PDFPage> page(size_t pageNumber, Error* error = nullptr) const;
    // The document's bytes.
    const Data& data() const { return data_; }

    std::string description() const override;

    struct Backend;
    Backend& backend() const { return *backend_; }

    PDFDocument();

protected:
    ~PDFDocument() override;

private:
    Data data_;
    std::unique_ptr<Backend> backend_;
};

} // namespace plat
