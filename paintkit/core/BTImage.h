// The image interfaces. A tool never depends on a concrete image class: it names the interfaces
// it needs and its host hands it an object that conforms to them (the core's editable image is a
// BTCGBitmapLayer, which conforms to all but the undo-less raw variants allow).
//
//   if (auto* raw = plat::query<BTRawImage>(image); raw && raw->imageFormat() == BTUndefinedValue) ...
//
// Sizes and points are in image pixels with the origin at the bottom-left corner. An edit is
// begin → drawing → end of one kind on one object; edits do not nest.
//
// Profiles are the colour spaces they define (a ColorSync profile here is a plat::ColorSpace made
// from ICC data); a format code of BTUndefinedValue means the layout that the bitmap itself
// describes.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PDFDocument.h"

class BTImageUndoerDelegate;

class BTImage {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~BTImage() = default;
    virtual plat::Size imageSize() const = 0;
};

// Images that draw through the graphics layer.
class BTCGImage : public virtual BTImage {
public:
    QUOR_PROTOCOL_DECL()
    // The pixels as an image, or null (images that are not pixels answer null).
    virtual plat::Ref<plat::Image> coreGraphicsImage() = 0;
    virtual plat::ColorSpace* coreGraphicsColorSpace() const = 0;
    // Null in every image class of the library.
    virtual plat::PDFDocument* coreGraphicsPDFDocument() const { return nullptr; }
    virtual void drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point) = 0;
    virtual void drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect) = 0;
    // The colour of the pixel under the point (device RGB, not premultiplied), or null outside
    // the image.
    virtual plat::Ref<plat::Color> colorAtPoint(plat::Point point) = 0;
};

// Images that draw into the current graphics context (platform/graphics/CurrentContext.h).
class BTCocoaImage : public virtual BTImage {
public:
    QUOR_PROTOCOL_DECL()
    virtual void drawInCurrentNSGraphicsContextAtPoint(plat::Point point) = 0;
    virtual void drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect) = 0;
};

// Images whose pixel bytes can be read.
class BTRawImage : public virtual BTImage {
public:
    QUOR_PROTOCOL_DECL()
    virtual const uint8_t* imageBytes() const = 0;
    virtual uint64_t imageBytesPerRow() const = 0;
    virtual int64_t imageFormat() const = 0;
    virtual plat::ColorSpace* imageColorProfile() const = 0;
    // Two values per component, or null.
    virtual const double* imageDecode() const = 0;
};

// Images that change and can record their changes for undo.
class BTMutableImage : public virtual BTImage {
public:
    QUOR_PROTOCOL_DECL()
    // A new undoer (conforming to BTImageUndoing) owned by the caller, or null.
    virtual plat::Ref<plat::Object> createImageUndoerWithDelegate(BTImageUndoerDelegate* delegate) = 0;
};

class BTCGMutableImage : public virtual BTMutableImage {
public:
    QUOR_PROTOCOL_DECL()
    virtual void beginCGEditing() = 0;
    // The context to draw into during an edit.
    virtual plat::GraphicsContext* imageCGContext() const = 0;
    virtual void endCGEditing() = 0;
    virtual plat::ColorSpace* coreGraphicsColorSpace() const = 0;
};

// Between begin and end the current graphics context draws into the image.
class BTCocoaMutableImage : public virtual BTMutableImage {
public:
    QUOR_PROTOCOL_DECL()
    virtual void beginCocoaEditing() = 0;
    virtual void endCocoaEditing() = 0;
};

class BTRawMutableImage : public virtual BTMutableImage {
public:
    QUOR_PROTOCOL_DECL()
    virtual void beginRawEditing() = 0;
    virtual uint8_t* mutableImageBytes() = 0;
    virtual void endRawEditing() = 0;
    virtual uint64_t imageBytesPerRow() const = 0;
    virtual int64_t imageFormat() const = 0;
    virtual plat::ColorSpace* imageColorProfile() const = 0;
    virtual const double* imageDecode() const = 0;
};
