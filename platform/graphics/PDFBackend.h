// What a PDFDocument holds of Poppler. Internal to platform/graphics: it names Poppler's types,
// so only the PDF sources include it.
//
// Two readers share the document's bytes (neither copies them): poppler-glib draws pages into
// Cairo, and Poppler's core reader answers what poppler-glib does not tell — the media, bleed,
// trim and art boxes and the page rotation.
#pragma once

#include "platform/graphics/PDFDocument.h"

#include <memory>
#include <mutex>
#include <poppler.h>

class PDFDoc;

namespace plat {

struct PDFDocument::Backend {
    // Poppler keeps per-document drawing state (one Cairo output device per document), so every
    // use of the document, its pages included, holds this lock.
    std::mutex lock;
    PopplerDocument* document = nullptr;
    std::unique_ptr<PDFDoc> core;
    ~Backend();
};

} // namespace plat
