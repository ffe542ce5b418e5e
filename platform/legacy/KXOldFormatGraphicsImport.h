// The import's one picture decoder: turns the pictures of an older stack into images — graphic
// items (with their transparency mask and the outline traced from it), card backgrounds (with the
// background's palette, which also gives the colours that buttons and texts name by index), icons
// and cursors (Windows icon files), and the cels of animations (with a separate mask and optional
// difference frames).
//
//   plat::Ref<plat::KXOldFormatGraphicsImport> pictures = plat::make<plat::KXOldFormatGraphicsImport>();
//   pictures->setBackgroundData(record);
//   plat::Ref<plat::PlatformImage> card = pictures->backgroundImageWithRect({0, 0, 512, 342}, 8, 4, 0);
//
// Every image made here holds one KXOldFormatGraphicsImportCGImageImageRep; when a mask was
// applied it also keeps the premultiplied 32-bit pixels it was drawn into (bytes alpha, red,
// green, blue per pixel, rows 16-byte aligned), so that an animation can take them back without
// drawing again.
//
// Pixels: 1, 2, 4 and 8 bits index the palette (grey without one; 44 counts as 1); 16 bits are
// x-5-5-5 and 32 bits x-8-8-8, big-endian, except in icons, whose direct pixels are the Windows
// file's own: 16 bits little-endian x-5-5-5, 24 bits blue, green, red, 32 bits blue, green, red
// and alpha (ignored when every alpha byte is zero, as in icons made before icons had alpha),
// always through the mask as well. Every failure is a null image and nothing else: the callers go on
// without the picture. Main thread (one import at a time).
#pragma once

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plat {

class KXOldFormatGraphicsImportCGImageImageRep : public GraphicsImageRep {
    QUOR_OBJECT(KXOldFormatGraphicsImportCGImageImageRep, GraphicsImageRep)
public:
    // `sourceData` empty: the image was made straight from the old pixels.
    static Ref<KXOldFormatGraphicsImportCGImageImageRep> create(Image* image, Data sourceData);
    const Data& sourceData() const { return sourceData_; }

    KXOldFormatGraphicsImportCGImageImageRep() = default;

protected:
    ~KXOldFormatGraphicsImportCGImageImageRep() override = default;

private:
    Data sourceData_;
};

// Mask kinds of KXOldFormatCreateImageWithPixels.
enum : int {
    KXOldFormatNoMask = 0,
    KXOldFormatGraphicItemMask = 1, // 24-byte header (big-endian width, height, x, y), rows of 4-byte multiples
    KXOldFormatIconMask = 2, // 24-byte header in host order, rows of 2-byte multiples
    KXOldFormatCursorMask = 3, // as an icon's, 4-byte rows; the palette's black and white swapped
    KXOldFormatCelMask = 4, // no header: the picture's size, 2-byte rows
};

// An image over old pixel rows (`rowBytes` a row), or null. Palette bytes: 8 a colour (value,
// red, green, blue, 16 bits each in host order; the high bytes are used). With `swap` pure white
// and pure black change places. Without `copy` the image reads the caller's bytes, which must
// outlive it.
Ref<Image> KXOldFormatCreateCGImageWithPixels(std::span<const uint8_t> pixels, size_t width, size_t height, int depth,
    size_t rowBytes, bool copy, std::span<const uint8_t> palette, bool swap);
// An image of old pixel rows (row bytes depth × ((width + 15) / 16) × 2) through their mask, or
// null. The mask's row bytes go to `maskRowBytes` only when the mask was applied. A mask of an
// unknown kind, without size or past its bytes gives no image.
Ref<PlatformImage> KXOldFormatCreateImageWithPixels(std::span<const uint8_t> pixels, size_t width, size_t height,
    int depth, std::span<const uint8_t> palette, std::span<const uint8_t> mask, int maskKind, size_t* maskRowBytes);

class KXOldFormatGraphicsImport : public Object {
    QUOR_OBJECT(KXOldFormatGraphicsImport, Object)
public:
    // What traces the outline of a graphic item's mask (the pixels of `pathColor`, origin at the
    // lower left). The document layer that has the tracer installs it; without one items get no
    // outline.
    using OneBitMaskTracer
        = Ref<BezierPath> (*)(const uint8_t* mask, size_t width, size_t height, size_t bytesPerRow, uint8_t pathColor);
    static void setOneBitMaskTracer(OneBitMaskTracer tracer);

    // MARK: Graphic items
    // Keeps the item record and drops the image of the previous one.
    void setGraphicItemData(Data data);
    const Data& graphicItemData() const { return graphicItemData_; }
    // The current item's image, decoded once; null for an item without picture.
    Ref<PlatformImage> graphicItemImage();
    BezierPath* graphicItemBorderBezierPath() const { return borderBezierPath_.get(); }
    void setGraphicItemBorderBezierPath(Ref<BezierPath> path) { borderBezierPath_ = std::move(path); }

    // MARK: Backgrounds
    // Keeps the background record (a colour table, then the packed pixels) and forgets its palette.
    void setBackgroundData(Data data);
    const Data& backgroundData() const { return backgroundData_; }
    // The background picture filling `rect`, or null. `flags` is not used.
    Ref<PlatformImage> backgroundImageWithRect(const Rect& rect, int depth, int packType, int flags);
    // Index 0 is black; index i is palette entry i - 1; null past the palette.
    Ref<Color> backgroundColorAtIndex(unsigned index);
    // The palette bytes of the background record, worked out once per record.
    std::optional<Data> KXOldFormatGraphicsImport_backgroundPaletteData();

    // MARK: Icons, cursors and cels
    // The image of an icon or cursor file; an empty 1 × 1 image for a file of another type;
    // null when it cannot be read.
    Ref<PlatformImage> imageFromIconData(const Data& data);
    // A cel's image (with its mask record and difference frame, either of them empty), or null.
    Ref<PlatformImage> imageForPPakData(const Data& cel, const Data& mask, const Data& frameData);
    // A cel's premultiplied 32-bit pixels (bytes alpha, red, green, blue) with their size.
    std::optional<Data> imageARGB8888PremultipliedDataForPPakData(
        const Data& cel, const Data& mask, size_t* width, size_t* height, size_t* bytesPerRow);

    KXOldFormatGraphicsImport() = default;

protected:
    ~KXOldFormatGraphicsImport() override = default;

private:
    std::optional<Data> backgroundPaletteData_;
    Data backgroundData_;
    bool isBackgroundPalatteDataAnalyzed_ = false;
    Ref<PlatformImage> graphicItemImage_;
    Data graphicItemData_;
    std::vector<uint8_t> lastCellFrameData_;
    Ref<BezierPath> borderBezierPath_;
};

} // namespace plat
