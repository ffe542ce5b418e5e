#include "paintkit/core/BTMutableCGImageUndoer.h"

#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cstring>
#include <new>

using plat::Rect;
using plat::Ref;

QUOR_DEFINE_PROTOCOL(BTImageUndoing, "BTImageUndoing")

QUOR_DEFINE_CLASS(BTMutableCGImageUndoer, "BTMutableCGImageUndoer", [](plat::Class& c) {
    c.adopt(BTImageUndoing::protocol());
    // The action the undo manager performs.
    c.method("BTMutableCGImageUndoer_replaceRect:withImage:", &BTMutableCGImageUndoer::replaceRectWithImage);
})

namespace {

const char* const kReplaceSelector = "BTMutableCGImageUndoer_replaceRect:withImage:";

// The working bitmap under an image when its rows can be copied directly: a bitmap layer over a
// working bitmap, outside an edit, with `rect` whole pixels inside it. Drawing would do the same
// through the graphics layer's converted layouts, at many times the cost for a small rectangle
// of a large image.
BTCGBitmapLayer* workingLayerAround(plat::Object* image, const Rect& rect)
{
    auto* layer = dynamic_cast<BTCGBitmapLayer*>(image);
    if (!layer || layer->isEditing() || !BTIsWorkingBitmapContext(layer->CGContext())) return nullptr;
    const plat::BitmapContext& bitmap = *layer->CGContext();
    if (rect != plat::rectIntegral(rect) || rect.origin.x < 0 || rect.origin.y < 0
        || rect.maxX() > double(bitmap.width()) || rect.maxY() > double(bitmap.height()))
        return nullptr;
    return layer;
}

// Copies the rows of `rect` between the layer's bytes and a snapshot's (bytes per row
// `snapshotRowBytes`); rows run top first in both, the rectangle's origin is bottom-left.
void copyRows(BTCGBitmapLayer& layer, const Rect& rect, uint8_t* layerBytes, uint8_t* snapshotBytes,
    size_t snapshotRowBytes, bool intoSnapshot)
{
    const plat::BitmapContext& bitmap = *layer.CGContext();
    const size_t x = size_t(rect.origin.x), w = size_t(rect.size.width), h = size_t(rect.size.height);
    const size_t top = bitmap.height() - size_t(rect.origin.y) - h;
    for (size_t row = 0; row < h; ++row) {
        uint8_t* image = layerBytes + (top + row) * bitmap.bytesPerRow() + x * 4;
        uint8_t* snapshot = snapshotBytes + row * snapshotRowBytes;
        if (intoSnapshot)
            std::memcpy(snapshot, image, w * 4);
        else
            std::memcpy(image, snapshot, w * 4);
    }
}

} // namespace

Ref<BTMutableCGImageUndoer> BTMutableCGImageUndoer::undoerWithImageDelegate(
    plat::Object* image, BTImageUndoerDelegate* delegate)
{
    auto* cgImage = plat::query<BTCGImage>(image);
    auto* mutableImage = plat::query<BTCGMutableImage>(image);
    if (!cgImage || !mutableImage) return nullptr;
    auto undoer = plat::make<BTMutableCGImageUndoer>();
    undoer->image_ = image;
    undoer->cgImage_ = cgImage;
    undoer->mutableImage_ = mutableImage;
    undoer->delegate_ = delegate;
    return undoer;
}

void BTMutableCGImageUndoer::registerUndoInRect(const Rect& rect)
{
    if (!isGrouping_) {
        registerUndoInRectWithOriginalImage(rect, *cgImage_);
        return;
    }
    if (groupByTiles_) {
        keepTilesInRect(rect);
        changedRect_ = plat::rectUnion(changedRect_, rect);
        return;
    }
    if (!originalImageCopy_) {
        // Over a working bitmap only the tiles the group changes are copied.
        if (keepTilesInRect(rect)) {
            groupByTiles_ = true;
            changedRect_ = rect;
            return;
        }
        originalImageCopy_ = copyRectFromImage(Rect(plat::Point(0, 0), cgImage_->imageSize()), *cgImage_);
        if (originalImageCopy_) changedRect_ = rect;
        return;
    }
    changedRect_ = plat::rectUnion(changedRect_, rect);
}

void BTMutableCGImageUndoer::beginUndoGrouping() { isGrouping_ = true; }

void BTMutableCGImageUndoer::endUndoGrouping()
{
    if (groupByTiles_) {
        if (!tilesLost_ && plat::rectIsFinite(changedRect_)) {
            const Rect integral = plat::rectIntegral(changedRect_);
            if (Ref<BTCGImageObject> snapshot = snapshotFromTilesInRect(integral))
                registerSnapshotInRect(integral, std::move(snapshot));
        }
        tiles_.clear();
        tileColumns_ = 0;
        groupByTiles_ = tilesLost_ = false;
    } else if (originalImageCopy_) {
        Ref<BTCGImageObject> original = std::move(originalImageCopy_);
        registerUndoInRectWithOriginalImage(changedRect_, *original);
    }
    isGrouping_ = false;
}

// Copies the tiles `rect` touches that the group has not kept yet; false when the image is not a
// working bitmap layer whose rows can be read (the group then copies the whole image).
bool BTMutableCGImageUndoer::keepTilesInRect(const Rect& rect)
{
    auto* layer = dynamic_cast<BTCGBitmapLayer*>(image_.get());
    if (!layer || !BTIsWorkingBitmapContext(layer->CGContext())) return false;
    const plat::BitmapContext& bitmap = *layer->CGContext();
    const size_t width = bitmap.width(), height = bitmap.height(), stride = bitmap.bytesPerRow();
    const size_t columns = (width + kTileSide - 1) / kTileSide, rows = (height + kTileSide - 1) / kTileSide;
    if (tiles_.empty()) {
        tiles_.resize(columns * rows);
        tileColumns_ = columns;
    } else if (tileColumns_ != columns || tiles_.size() != columns * rows) {
        return false;
    }
    if (!plat::rectIsFinite(rect)) return true;
    // The pixels `rect` touches, in memory rows (top first).
    const Rect area = plat::rectIntersection(plat::rectIntegral(rect), Rect(0, 0, double(width), double(height)));
    if (plat::rectIsEmpty(area)) return true;
    const size_t x0 = size_t(area.origin.x), x1 = size_t(area.maxX());
    const size_t top = height - size_t(area.maxY()), bottom = height - size_t(area.origin.y);
    const uint8_t* bytes = layer->imageBytes();
    for (size_t row = top / kTileSide; row <= (bottom - 1) / kTileSide; ++row)
        for (size_t column = x0 / kTileSide; column <= (x1 - 1) / kTileSide; ++column) {
            std::unique_ptr<uint8_t[]>& tile = tiles_[row * columns + column];
            if (tile) continue;
            const size_t tx = column * kTileSide, ty = row * kTileSide;
            const size_t tw = std::min(kTileSide, width - tx), th = std::min(kTileSide, height - ty);
            try {
                tile = std::make_unique_for_overwrite<uint8_t[]>(tw * th * 4);
            } catch (const std::bad_alloc&) {
                tilesLost_ = true;
                return true;
            }
            for (size_t r = 0; r < th; ++r)
                std::memcpy(tile.get() + r * tw * 4, bytes + (ty + r) * stride + tx * 4, tw * 4);
        }
    return true;
}

// The pixels of `integral` as they were before the group: the kept tiles where the group changed
// the image, the image's own pixels elsewhere, transparent outside the image.
Ref<BTCGImageObject> BTMutableCGImageUndoer::snapshotFromTilesInRect(const Rect& integral)
{
    auto* layer = dynamic_cast<BTCGBitmapLayer*>(image_.get());
    size_t width = 0, height = 0;
    if (!layer || !BTWorkingBitmapPixelSize(integral.size, width, height)) return nullptr;
    const plat::BitmapContext& bitmap = *layer->CGContext();
    const long imageWidth = long(bitmap.width()), imageHeight = long(bitmap.height());
    const size_t stride = bitmap.bytesPerRow(), bytesPerRow = BTWorkingBitmapBytesPerRow(width);
    // The snapshot's first pixel in the image's memory coordinates (rows top first).
    const long left = long(integral.origin.x), top = imageHeight - long(integral.origin.y) - long(height);
    const long x0 = std::clamp(left, 0L, imageWidth), x1 = std::clamp(left + long(width), 0L, imageWidth);
    // Copies the part of the source rectangle (memory coordinates) inside the snapshot.
    auto copy = [&](uint8_t* bytes, const uint8_t* source, size_t sourceStride, long sx, long sy, long sw, long sh) {
        const long cx0 = std::max(sx, left), cx1 = std::min(sx + sw, left + long(width));
        const long cy0 = std::max(sy, top), cy1 = std::min(sy + sh, top + long(height));
        if (cx0 >= cx1 || cy0 >= cy1) return;
        for (long y = cy0; y < cy1; ++y)
            std::memcpy(bytes + size_t(y - top) * bytesPerRow + size_t(cx0 - left) * 4,
                source + size_t(y - sy) * sourceStride + size_t(cx0 - sx) * 4, size_t(cx1 - cx0) * 4);
    };
    const uint8_t* image = layer->imageBytes();
    plat::Data data;
    try {
        // Every byte written once: the image's pixels, zeros outside it and in the rows' padding.
        data = plat::Data::filled(bytesPerRow * height, [&](uint8_t* bytes) {
            for (size_t row = 0; row < height; ++row) {
                uint8_t* out = bytes + row * bytesPerRow;
                const long y = top + long(row);
                if (y < 0 || y >= imageHeight || x0 >= x1) {
                    std::memset(out, 0, bytesPerRow);
                    continue;
                }
                const size_t before = size_t(x0 - left) * 4, inside = size_t(x1 - x0) * 4;
                std::memset(out, 0, before);
                std::memcpy(out + before, image + size_t(y) * stride + size_t(x0) * 4, inside);
                std::memset(out + before + inside, 0, bytesPerRow - before - inside);
            }
            for (size_t i = 0; i < tiles_.size(); ++i) {
                if (!tiles_[i]) continue;
                const long tx = long((i % tileColumns_) * kTileSide), ty = long((i / tileColumns_) * kTileSide);
                const long tw = std::min(long(kTileSide), imageWidth - tx);
                const long th = std::min(long(kTileSide), imageHeight - ty);
                copy(bytes, tiles_[i].get(), size_t(tw) * 4, tx, ty, tw, th);
            }
            return true;
        });
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (data.empty()) return nullptr;
    return BTCGImageObject::imageWithBitmapData(std::move(data), width, height, 8, 32, bytesPerRow,
        plat::ColorSpace::deviceRGB(), BTWorkingBitmapInfo, nullptr, false, plat::RenderingIntent::Default);
}

void BTMutableCGImageUndoer::registerUndoInRectWithOriginalImage(const Rect& rect, BTCGImage& original)
{
    if (!plat::rectIsFinite(rect)) return;
    const Rect integral = plat::rectIntegral(rect);
    registerSnapshotInRect(integral, copyRectFromImage(integral, original));
}

void BTMutableCGImageUndoer::registerSnapshotInRect(const Rect& integral, Ref<BTCGImageObject> snapshot)
{
    if (!snapshot || !delegate_) return;
    if (plat::Object* recorder = delegate_->prepareUndoForImageUndoerWithInvocationTarget(this, this))
        recorder->perform(plat::Sel(kReplaceSelector), plat::Value(integral), plat::Value(Ref<plat::Object>(snapshot)));
}

void BTMutableCGImageUndoer::replaceRectWithImage(const Rect& rect, Ref<BTCGImageObject> snapshot)
{
    if (!snapshot) return;
    // A snapshot that cannot come back must not cost the pixels that are there.
    Ref<plat::Image> pixels = snapshot->coreGraphicsImage();
    if (!pixels) {
        plat::log("An image change could not be undone: its saved pixels could not be read back. The image is left as "
                  "it is.");
        return;
    }
    if (delegate_) delegate_->imageUndoerWillChangeImageInRect(this, rect);
    // The opposite step is only worth copying when there is someone to register it with.
    if (delegate_)
        if (Ref<BTCGImageObject> opposite = copyRectFromImage(rect, *cgImage_))
            if (plat::Object* recorder = delegate_->prepareUndoForImageUndoerWithInvocationTarget(this, this))
                recorder->perform(
                    plat::Sel(kReplaceSelector), plat::Value(rect), plat::Value(Ref<plat::Object>(opposite)));
    // The same result as clearing and drawing: the snapshot holds the exact pixels.
    if (BTCGBitmapLayer* layer = workingLayerAround(image_.get(), rect); layer && snapshot->imageSize() == rect.size) {
        plat::Data bytes = snapshot->loadedBitmapData();
        const size_t rowBytes = BTWorkingBitmapBytesPerRow(size_t(rect.size.width));
        if (bytes.size() >= rowBytes * size_t(rect.size.height)) {
            layer->beginRawEditing();
            copyRows(*layer, rect, layer->mutableImageBytes(), const_cast<uint8_t*>(bytes.bytes()), rowBytes, false);
            layer->endRawEditing();
            if (delegate_) delegate_->imageUndoerDidChangeImageInRect(this, rect);
            return;
        }
    }
    mutableImage_->beginCGEditing();
    if (plat::GraphicsContext* context = mutableImage_->imageCGContext()) {
        context->saveGState();
        context->clearRect(rect);
        context->setBlendMode(plat::BlendMode::Normal);
        context->drawImage(rect, *pixels);
        context->restoreGState();
    }
    mutableImage_->endCGEditing();
    if (delegate_) delegate_->imageUndoerDidChangeImageInRect(this, rect);
}

Ref<BTCGImageObject> BTMutableCGImageUndoer::copyRectFromImage(const Rect& rect, BTCGImage& image)
{
    size_t width = 0, height = 0;
    if (!plat::rectIsFinite(rect) || !BTWorkingBitmapPixelSize(rect.size, width, height)) return nullptr;
    const size_t bytesPerRow = BTWorkingBitmapBytesPerRow(width);
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(bytesPerRow * height, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (BTCGBitmapLayer* layer = workingLayerAround(dynamic_cast<plat::Object*>(&image), rect)) {
        copyRows(*layer, rect, const_cast<uint8_t*>(layer->imageBytes()), bytes.data(), bytesPerRow, true);
    } else {
        Ref<plat::BitmapContext> context = BTWorkingBitmapContextCreateWithData(bytes.data(), width, height);
        if (!context) return nullptr;
        image.drawInCGContextAtPoint(*context, plat::Point(-rect.origin.x, -rect.origin.y));
        context->flush();
    }
    return BTCGImageObject::imageWithBitmapData(plat::Data(std::move(bytes)), width, height, 8, 32, bytesPerRow,
        plat::ColorSpace::deviceRGB(), BTWorkingBitmapInfo, nullptr, false, plat::RenderingIntent::Default);
}
