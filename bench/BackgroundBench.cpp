// The card's painted background against drawing the same picture into a bitmap context of that
// size directly:
//   - importing a 4000 x 3000 picture into a 1920 x 1080 background with options 0 (fit),
//     2 (fill) and 3 (stretch), against the picture drawn into a working bitmap at the same
//     destination;
//   - stretching a painted 1920 x 1080 background to 2560 x 1440 (a card size change), against a
//     new bitmap of that size with the painting drawn into it.
// Goal: each at most 1.2x its direct side. The program first checks that each pair gives the same
// bytes.
#include "bench/RatioReporter.h"
#include "deckcore/model/KXCard.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstdio>
#include <cstring>

namespace {

// The picture is 4:3 and the background 16:9, so the scales differ by axis: 1920/4000 = 0.48 and
// 1080/3000 = 0.36. Fit, fill and stretch therefore each give a different destination. The
// stretched size is 4/3 of the background both ways.
const plat::Size kBackground(1920, 1080), kStretched(2560, 1440), kPicture(4000, 3000);

// Drawn once, on the first call, and shared by both sides afterwards. outputsAgree() makes that
// first call, so drawing the picture never falls inside a timed loop.
plat::Ref<plat::PlatformImage> picture()
{
    static plat::Ref<plat::PlatformImage> made = [] {
        auto image = plat::PlatformImage::create(kPicture);
        image->lockFocus();
        plat::GraphicsContext* context = plat::currentGraphicsContext();
        // Thirty bands of 100 rows cover the full 3000. The colour runs from (0, 1, 0.5) in band 0
        // to about (0.97, 0.03, 0.5) in band 29, so rows placed at the wrong height change the
        // bytes.
        for (int band = 0; band < 30; ++band) {
            context->setFillColorWithColor(plat::Color::createDeviceRGB(band / 30.0, 1 - band / 30.0, 0.5).get());
            context->fillRect(plat::Rect(0, band * 100, kPicture.width, 100));
        }
        image->unlockFocus();
        return image;
    }();
    return made;
}

// A card of the background's size (no stack, no undo) whose background is already a bitmap.
plat::Ref<KXCard> paintedCard(plat::Size size)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    plat::query<KXMutableSizeAttributes>(card.get())->setSize(size);
    card->fillBackgroundWithColor(plat::Color::white().get());
    return card;
}

// The direct side's counterpart of paintedCard(). The white matters for fit: at scale 0.36 the
// picture is 1440 wide, and the 480 columns it leaves uncovered are compared too.
plat::Ref<BTCGBitmapLayer> whiteLayer(plat::Size size)
{
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(size);
    layer->beginCGEditing();
    layer->imageCGContext()->setFillColorWithColor(plat::Color::white().get());
    layer->imageCGContext()->fillRect(plat::Rect(plat::Point(), size));
    layer->endCGEditing();
    return layer;
}

// Takes the destination from the card's own function, so the comparison is about the drawing and
// not the choice of rectangle. The layer must have the size of kBackground, which the rectangle is
// computed for.
void drawDirect(BTCGBitmapLayer* layer, uint64_t option)
{
    const plat::Rect destination = KXCard::importDestinationRect(kBackground, kPicture, option);
    layer->beginCGEditing();
    picture()->drawInRect(*layer->imageCGContext(), destination);
    layer->endCGEditing();
}

bool sameBytes(BTRawImage* a, BTRawImage* b)
{
    // Equal sizes and row lengths come first: they make one byte count valid for both buffers.
    // Whole rows are compared, any padding included.
    if (!a || !b || a->imageSize() != b->imageSize() || a->imageBytesPerRow() != b->imageBytesPerRow()) return false;
    const size_t bytes = size_t(a->imageBytesPerRow()) * size_t(a->imageSize().height);
    return std::memcmp(a->imageBytes(), b->imageBytes(), bytes) == 0;
}

bool outputsAgree()
{
    for (uint64_t option : { 0, 2, 3 }) {
        // A new card for each option: the import does not erase, so an earlier picture would stay
        // visible around a fitted one.
        auto card = paintedCard(kBackground);
        card->importBackgroundFromImageImageScalingOptionEraseBackground(picture().get(), option, false);
        auto direct = whiteLayer(kBackground);
        drawDirect(direct.get(), option);
        if (!sameBytes(plat::query<BTRawImage>(card->backgroundImage()), direct.get())) return false;
    }
    auto card = paintedCard(kBackground);
    card->importBackgroundFromImageImageScalingOptionEraseBackground(picture().get(), 0, false);
    // Held across the size change, because the direct side still has to draw the painting as it
    // was before stretching.
    plat::Ref<plat::Object> painted = card->backgroundImage();
    card->KXCard_cardSizeDidChange(kStretched);
    // No white fill here, since the painting is drawn over the whole layer.
    auto direct = BTCGBitmapLayer::workingBitmapLayerWithSize(kStretched);
    direct->beginCGEditing();
    plat::query<BTCGImage>(painted.get())
        ->drawInCGContextInRect(*direct->imageCGContext(), plat::Rect(plat::Point(), kStretched));
    direct->endCGEditing();
    return sameBytes(plat::query<BTRawImage>(card->backgroundImage()), direct.get());
}

template <uint64_t Option> void BM_Import(benchmark::State& state)
{
    auto card = paintedCard(kBackground);
    for (auto _ : state)
        card->importBackgroundFromImageImageScalingOptionEraseBackground(picture().get(), Option, false);
}

template <uint64_t Option> void BM_DrawDirect(benchmark::State& state)
{
    auto layer = whiteLayer(kBackground);
    for (auto _ : state) drawDirect(layer.get(), Option);
}

void BM_Stretch(benchmark::State& state)
{
    auto card = paintedCard(kBackground);
    card->importBackgroundFromImageImageScalingOptionEraseBackground(picture().get(), 0, false);
    plat::Ref<plat::Object> painted = card->backgroundImage();
    for (auto _ : state) {
        // The size change leaves a 2560 x 1440 background, so each pass puts the 1920 x 1080
        // painting back first. Without this, later passes would not stretch anything. The cost of
        // setting it is part of the time.
        card->setBackgroundImage(painted.get());
        card->KXCard_cardSizeDidChange(kStretched);
    }
}

void BM_StretchDirect(benchmark::State& state)
{
    auto card = paintedCard(kBackground);
    card->importBackgroundFromImageImageScalingOptionEraseBackground(picture().get(), 0, false);
    // A plain pointer is enough: the card outlives the loop and its background is not replaced
    // here.
    auto* painted = plat::query<BTCGImage>(card->backgroundImage());
    for (auto _ : state) {
        // Made anew in each pass, so that the cost of creating the bitmap counts on this side.
        auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(kStretched);
        layer->beginCGEditing();
        painted->drawInCGContextInRect(*layer->imageCGContext(), plat::Rect(plat::Point(), kStretched));
        layer->endCGEditing();
        benchmark::DoNotOptimize(layer.get());
    }
}

// The template argument becomes part of the registered name, as in "BM_Import<0>", which main()
// uses to look up the times.
BENCHMARK_TEMPLATE(BM_Import, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Import, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Import, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DrawDirect, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DrawDirect, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DrawDirect, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stretch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchDirect)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last, after everything main() makes.
    plat::AutoreleasePool pool;
    const bool agree = outputsAgree();
    std::printf("Each pair gives the same bytes: %s\n", agree ? "yes" : "NO");
    std::fflush(stdout);
    if (!agree) return 1;
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    for (const char* option : { "0", "2", "3" }) {
        const double ours = reporter.time(std::string("BM_Import<") + option + ">");
        const double direct = reporter.time(std::string("BM_DrawDirect<") + option + ">");
        // Both times must be positive, which also keeps the division valid. The goal is only
        // printed: a ratio above 1.20 does not change the exit code.
        if (ours > 0 && direct > 0)
            std::printf("import option %s / direct: %.3f (goal: at most 1.20)\n", option, ours / direct);
    }
    if (double ours = reporter.time("BM_Stretch"), direct = reporter.time("BM_StretchDirect"); ours > 0 && direct > 0)
        std::printf("stretch / direct: %.3f (goal: at most 1.20)\n", ours / direct);
    return 0;
}
