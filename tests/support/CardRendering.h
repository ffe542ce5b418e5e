// Cards of a saved stack drawn as the player shows them, for looking at them (render_cards) and for
// comparing them with the same scene drawn directly.
//
//   auto document = testsupport::openStackDocument(path, &error);
//   testsupport::CardRendering rendering(card);
//   plat::Ref<plat::BitmapContext> picture = rendering.draw();
//   testsupport::writePNG(picture.get(), folder / "0.png");
//
// A card is drawn through its player visualization into a bitmap of the card's size (native BGRA,
// premultiplied, cleared to transparent) whose user space is flipped as a card view's: the origin
// at the top left, y growing downwards.
#pragma once

#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXRenderCacheController.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "platform/graphics/BitmapContext.h"

#include <filesystem>
#include <string>

namespace testsupport {

// A stack package read through the document layer, or null with `error` set.
plat::Ref<KXDocumentStoring> openStackDocument(const std::filesystem::path& path, plat::Error* error);

// A transparent bitmap of `size` (rounded up to whole pixels) with a flipped user space; null for
// a size that is not a positive finite number of at most 32768 pixels a side.
plat::Ref<plat::BitmapContext> flippedCardBitmap(plat::Size size);

// A render delegate over its own cache controller that counts the caches made through it (the
// other did-cache report forwards to this one).
class CountingRenderDelegate : public KXGenericRenderDelegate {
    QUOR_OBJECT(CountingRenderDelegate, KXGenericRenderDelegate)
public:
    CountingRenderDelegate();
    void rendererDidCacheDrawingInRegionOfRenderLayerAtIndexPath(
        KXGenericRenderer* renderer, const KXRegion* region, const KXIndexPath* path, KXRenderCache* cache) override;

    KXGenericRenderCacheController* controller() const { return controller_.get(); }
    size_t madeCaches = 0;

private:
    plat::Ref<KXGenericRenderCacheController> controller_;
};

// One card's player renderer, drawing whole cards or regions of them.
class CardRendering {
public:
    explicit CardRendering(KXCard* card);

    KXCard* card() const { return card_.get(); }
    KXGenericRenderer* renderer() const { return renderer_.get(); }
    plat::Size size() const { return size_; }

    // The whole card into a new bitmap, through `delegate` (null: every layer draws directly);
    // null when the card has no drawable size or no tree. At `scale` the bitmap has the card's
    // size times the scale, rounded up, and the card is drawn scaled into it, as a view zoomed to
    // that scale shows it (null for a scale that is not a positive finite number).
    plat::Ref<plat::BitmapContext> draw(KXRenderDelegate* delegate = nullptr, double scale = 1) const;
    // Clears the region's rectangles, made integral, of `bitmap` (one from `draw`) and draws them
    // again, as a view's display pass does.
    void redraw(plat::BitmapContext* bitmap, const KXRegion* region, KXRenderDelegate* delegate = nullptr) const;

private:
    plat::Ref<KXCard> card_;
    plat::Ref<KXGenericRenderer> renderer_;
    plat::Size size_;
};

// Writes the bitmap as a PNG file; false when it could not be encoded or written.
[[nodiscard]] bool writePNG(plat::BitmapContext* bitmap, const std::filesystem::path& path);

// The largest difference of any byte of two bitmaps of equal size (256 when the sizes differ).
int largestDifference(plat::BitmapContext* a, plat::BitmapContext* b);

// The absolute difference of each byte, opaque, so that it shows in a viewer: grey where
// the pictures differ, black where they agree. Null when the sizes differ.
plat::Ref<plat::BitmapContext> differenceBitmap(plat::BitmapContext* a, plat::BitmapContext* b);

} // namespace testsupport
