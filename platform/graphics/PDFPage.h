// One page of a PDF document: its boxes and rotation, drawing it into a graphics context, and
// rendering it into an image.
//
// Boxes are rectangles of the page's default user space (points, origin where the document puts
// it, y up), as the document gives them, each cut to the media box; a bleed, trim or art box the
// document leaves out is the crop box, and the crop box defaults to the media box. The rotation
// is the clockwise angle at which the page is meant to be shown.
//
// Drawing places the page's default user space at the current user space (as
// CGContextDrawPDFPage does): the rotation is not applied, the content is clipped to the crop
// box. To fit a page into a rectangle, concatenate `drawingTransform` first:
//
//   context->saveGState();
//   context->concatCTM(page->drawingTransform(plat::PDFBox::Crop, cell, 0, true));
//   page->drawInContext(*context);
//   context->restoreGState();
#pragma once

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PDFDocument.h"

namespace plat {

enum class PDFBox { Media, Crop, Bleed, Trim, Art };

class PDFPage : public Object {
    QUOR_OBJECT(PDFPage, Object)
public:
    // The largest coordinate, in points, of a page box that a page may have. Beyond 2^24 a float
    // (the precision of stored geometry) no longer holds whole points, and no real page comes
    // near it (the PDF standard's own limit is 14,400 units a side); a document that puts a box
    // there, or one that is not finite, is damaged or hostile: PDFDocument::page refuses it.
    static constexpr double MaxBoxCoordinate = 16777216;

    PDFDocument* document() const { return document_.get(); }
    // From 1.
    size_t pageNumber() const { return number_; }

    Rect boxRect(PDFBox box) const;
    // 0, 90, 180 or 270.
    int rotationAngle() const { return rotation_; }

    // The transform that maps `box` onto `rect` as the original's CGPDFPageGetDrawingTransform
    // does: the box (inside the media box) is turned by the page's rotation plus `rotate`
    // (clockwise, rounded to a multiple of 90 degrees), centred on `rect` and scaled DOWN where
    // it is larger than `rect` — never up — keeping its aspect ratio when asked (then it meets
    // `rect`'s edges only in the tighter dimension).
    AffineTransform drawingTransform(PDFBox box, const Rect& rect, int rotate, bool preserveAspectRatio) const;

    // Draws the page's content in the current user space, clipped to the crop box. The drawing
    // is one object for the graphics state: the context's alpha, blend mode, shadow, clip and
    // mask apply to it as a whole.
    void drawInContext(GraphicsContext& context) const;

    // The crop box as a viewer shows it (turned by the rotation), `scale` pixels per point, in
    // the native pixel format, transparent where the page draws nothing. Null when the scale is
    // not positive or the image would be wider or higher than 32767 pixels.
    Ref<Image> createImage(double scale) const;

    std::string description() const override;

    // Made by PDFDocument::page.
    PDFPage();
    struct Info {
        Rect media, crop, bleed, trim, art;
        int rotation = 0;
    };
    void setUp(Ref<PDFDocument> document, size_t number, void* popplerPage, const Info& info);

protected:
    ~PDFPage() override;

private:
    Ref<PDFDocument> document_;
    size_t number_ = 0;
    void* page_ = nullptr; // PopplerPage
    Info info_;
    int rotation_ = 0;
};

} // namespace plat
