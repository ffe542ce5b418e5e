/*
 * Turns PDF data into image representations, one page each. The data is parsed into a document,
 * and createWithDocumentPage then does the real work for both the single-page and the all-pages
 * route: it works out the turned size, sets the pixel attributes and fixes the drawing transform
 * once. Drawing later only applies that stored transform, so size and transform must always be set
 * together. Each representation holds references to its document and its page.
 */
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"

#include <cmath>
#include <numbers>

QUOR_DEFINE_CLASS(KXPDFArtBoxImageRep, "KXPDFArtBoxImageRep")

std::vector<std::string> KXPDFArtBoxImageRep::imageUnfilteredTypes() { return { "com.adobe.pdf" }; }

plat::Ref<plat::PDFDocument> KXPDFArtBoxImageRep::newPdfDocumentFromData(const plat::Data& data)
{
    return plat::PDFDocument::createWithData(data);
}

bool KXPDFArtBoxImageRep::canInitWithData(const plat::Data& data)
{
    // The header check is cheap and spares parsing data that is plainly something else.
    if (!plat::PDFDocument::hasPDFHeader(data)) return false;
    auto document = newPdfDocumentFromData(data);
    return document && document->page(1);
}

std::vector<plat::Ref<KXPDFArtBoxImageRep>> KXPDFArtBoxImageRep::imageRepsForAllPDFPagesWithData(const plat::Data& data)
{
    std::vector<plat::Ref<KXPDFArtBoxImageRep>> reps;
    auto document = newPdfDocumentFromData(data);
    if (!document) return reps;
    // Pages count from 1. One that gives no representation is skipped, so a position in the result
    // need not match the page number.
    for (size_t n = 1; n <= document->numberOfPages(); ++n)
        if (auto rep = createWithDocumentPage(document.get(), document->page(n).get())) reps.push_back(std::move(rep));
    return reps;
}

plat::Ref<KXPDFArtBoxImageRep> KXPDFArtBoxImageRep::createWithData(const plat::Data& data, plat::Error* error)
{
    auto document = newPdfDocumentFromData(data);
    if (!document) return {};
    // Without a document the call returns before this line and leaves the error untouched; only
    // the page lookup reports one. The temporary page reference lasts until the call ends, by
    // which time the representation holds its own.
    return createWithDocumentPage(document.get(), document->page(1, error).get());
}

plat::Ref<KXPDFArtBoxImageRep> KXPDFArtBoxImageRep::createWithDocumentPage(
    plat::PDFDocument* document, plat::PDFPage* page)
{
    if (!document || !page) return {};
    auto rep = plat::make<KXPDFArtBoxImageRep>();
    rep->document_ = document;
    rep->page_ = page;
    // The art box turned clockwise by the page's rotation, about the origin: its bounding box.
    plat::Rect art = page->boxRect(plat::PDFBox::Art);
    // The minus sign makes the turn clockwise. An art box of 200.4 by 100.6 on a page rotated by
    // 90 degrees has a turned box of 100.6 by 200.4, which rounds to 101 by 200.
    plat::AffineTransform turn = plat::transformMakeRotation(-double(page->rotationAngle()) * std::numbers::pi / 180.0);
    plat::Rect turned = plat::rectApplyTransform(art, turn);
    double width = std::round(turned.size.width), height = std::round(turned.size.height);
    // The size becomes whole pixel counts: it must be one (pages refuse absurd boxes already).
    constexpr double largest = 2 * plat::PDFPage::MaxBoxCoordinate;
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well; converting it to an integer below would be undefined.
    if (!(width >= 0 && width <= largest && height >= 0 && height <= largest)) return {};
    rep->setSize({ width, height });
    rep->setPixelsWide(int64_t(width));
    rep->setPixelsHigh(int64_t(height));
    // Drawing a page needs colour and alpha, as any picture would.
    rep->setBitsPerSample(8);
    rep->setAlpha(true);
    // The target is the rounded size, so the art box fills the whole pixel area, at the price of a
    // slight stretch: 100.6 wide is drawn as 101.
    plat::AffineTransform t = page->drawingTransform(plat::PDFBox::Art, plat::Rect(0, 0, width, height), 0, false);
    rep->transform_ = { float(t.a), float(t.b), float(t.c), float(t.d), float(t.tx), float(t.ty) };
    return rep;
}

bool KXPDFArtBoxImageRep::draw(plat::GraphicsContext& context) const
{
    const KXAffineTransformStruct& m = transform_;
    context.saveGState();
    context.concatCTM({ m.m11, m.m12, m.m21, m.m22, m.tX, m.tY });
    page_->drawInContext(context);
    context.restoreGState();
    return true;
}

plat::Ref<plat::ImageRep> KXPDFArtBoxImageRep::copy() const
{
    auto other = plat::make<KXPDFArtBoxImageRep>();
    // The base attributes, such as the size, come across here; the document and page are shared
    // with the copy, not duplicated.
    copyAttributesTo(*other);
    other->document_ = document_;
    other->page_ = page_;
    other->transform_ = transform_;
    return other;
}
