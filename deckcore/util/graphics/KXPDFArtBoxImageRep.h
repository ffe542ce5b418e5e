// A representation of one PDF page cropped to its art box (the part of the page meant to be
// shown), turned by the page's rotation. Its size is the turned art box rounded to whole points;
// it draws the art box stretched onto (0, 0, width, height). The platform had no such class: this
// one is the core's own, beside the platform's representations.
//
//   for (auto& rep : KXPDFArtBoxImageRep::imageRepsForAllPDFPagesWithData(bytes)) ...
#pragma once

#include "deckcore/util/geometry/KXAffineTransform.h"
#include "platform/graphics/ImageRep.h"
#include "platform/graphics/PDFPage.h"

#include <string>
#include <vector>

class KXPDFArtBoxImageRep : public plat::ImageRep {
    QUOR_OBJECT(KXPDFArtBoxImageRep, plat::ImageRep)
public:
    // The file types it reads: the PDF type ("com.adobe.pdf").
    static std::vector<std::string> imageUnfilteredTypes();
    // Whether the data is a PDF document with a page 1.
    static bool canInitWithData(const plat::Data& data);
    // The document read from the data; null when the data is no PDF document.
    static plat::Ref<plat::PDFDocument> newPdfDocumentFromData(const plat::Data& data);
    // One representation per page, in page order; empty when the data is no PDF document.
    static std::vector<plat::Ref<KXPDFArtBoxImageRep>> imageRepsForAllPDFPagesWithData(const plat::Data& data);
    // Page 1 of the data; null without a document or page 1. A page 1 that the document has but
    // that cannot be shown (its boxes are not finite or absurdly large, see plat::PDFPage) is an
    // unreadable picture: null with `error` set.
    static plat::Ref<KXPDFArtBoxImageRep> createWithData(const plat::Data& data, plat::Error* error = nullptr);
    // Null without a document or page, or when the turned art box is no size a picture can have.
    static plat::Ref<KXPDFArtBoxImageRep> createWithDocumentPage(plat::PDFDocument* document, plat::PDFPage* page);

    plat::PDFDocument* document() const { return document_.get(); }
    plat::PDFPage* page() const { return page_.get(); }
    // The page's drawing transform of its art box into (0, 0, width, height), in single precision.
    const KXAffineTransformStruct& transform() const { return transform_; }

    // A page is drawn as outlines: an image prefers it to its bitmaps.
    bool isVector() const override { return true; }
    // Draws the page through the transform (the graphics state is kept); true.
    bool draw(plat::GraphicsContext& context) const override;
    plat::Ref<plat::ImageRep> copy() const override;

    KXPDFArtBoxImageRep() = default;

protected:
    ~KXPDFArtBoxImageRep() override = default;

private:
    plat::Ref<plat::PDFDocument> document_;
    plat::Ref<plat::PDFPage> page_;
    KXAffineTransformStruct transform_;
};
