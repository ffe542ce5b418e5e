// A live web element: a 320 × 240 element at 30 updates a second on a card, its page a few boxes
// and a line of text. Timed, 300 drawings each:
//   LiveLayer:    the element's live layer drawn into a bitmap, each drawing waiting (without
//                 sleeping) for the fresh snapshot it asked for, as a card redrawn at the rate sees
//                 the page;
//   BareSnapshot: a bare web view of the same page: a snapshot asked for, waited for and drawn
//                 into the same bitmap.
// Goal: LiveLayer at most 1.2 × BareSnapshot. The two pictures are compared first (within 2 per
// channel): a benchmark of different pictures measures nothing.
//
// Also printed: the peak resident set of this process with ten elements on one renderer (ten users
// of one unit, as the objects of a card group share it), and its growth over the process before
// they came. The web engine renders in a process of its own, which is not counted.
//
// Needs a display: run it under xvfb-run.
#include "bench/RatioReporter.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/web/KXWebElementAttributesImplementation.h"
#include "deckcore/web/KXWebElementNodeUnit.h"
#include "deckcore/web/KXWebObject.h"
#include "deckcore/web/KXWebObjectVisualization.h"
#include "deckcore/web/KXWebRendererProxy.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Toolkit.h"
#include "platform/web/WebView.h"
#include "tests/support/MainLoopWaiting.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDrawings = 300;

const char* const kPage = "<div style=\"position:absolute;left:0;top:0;width:320px;height:240px;background:#fc8\">"
                          "<div style=\"margin:20px;width:120px;height:80px;background:#36c\"></div>"
                          "<p style=\"font:16px sans-serif\">A page at thirty updates a second</p></div>";

plat::Ref<plat::BitmapContext> bitmap()
{
    return plat::BitmapContext::create(
        nullptr, 320, 240, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
}

// Runs the main loop in short turns until `done`: a snapshot's arrival is seen within half a
// millisecond on both sides alike.
template <class F> void spinUntil(F done)
{
    const double limit = plat::Clock::now().sinceReferenceDate + quortest::kGenerousSeconds;
    while (!done() && plat::Clock::now().sinceReferenceDate < limit)
        plat::RunLoop::main()->runInMode(plat::DefaultRunLoopMode, 0.0005, false);
}

// The element on a card, played by one user.
struct LiveElement {
    LiveElement()
    {
        stack->addChild(card.get());
        stack->setSupport(document.get());
        card->addChild(web.get());
        plat::query<KXMutableSizeAttributes>(web.get())->setSize({ 320, 240 });
        unit()->setHTMLCodeAsString(kPage);
        unit()->setRefreshRateAsFPS(30);
        layer = KXWebElementRenderLayer::make(web.get());
        user = plat::make<KXWebElementAttributesImplementation>(unit(), web.get());
        user->KXWebElementAttributesImplementation_webRenderer();
    }
    KXWebElementNodeUnit* unit()
    {
        return plat::objectCast<KXWebElementNodeUnit>(web->unitForRole(KXWebElementUnitRole));
    }
    KXWebRenderer* renderer() { return unit()->queryWebRenderer()->existingWebRenderer(); }
    bool loaded() { return renderer() && renderer()->previewImage(); }
    // One drawing of the live layer, then the snapshot it asked for.
    void draw(plat::BitmapContext* into)
    {
        {
            plat::CurrentGraphicsContextScope scope(into);
            into->saveGState();
            into->concatCTM({ 1, 0, 0, -1, 0, 240 });
            plat::setCurrentGraphicsContextFlipped(true);
            layer->predrawRegionWithDelegate(region.get(), nullptr);
            into->restoreGState();
        }
        spinUntil([&] { return !renderer()->isTakingLiveSnapshot(); });
    }

    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXWebObject> web = KXUserObject::defaultObject<KXWebObject>();
    plat::Ref<KXWebElementRenderLayer> layer;
    plat::Ref<KXWebElementAttributesImplementation> user;
    plat::Ref<KXRegion> region = KXRegion::regionWithRect({ 0, 0, 320, 240 });
};

// The same page in a bare web view.
struct BarePage : plat::WebViewDelegate {
    BarePage()
    {
        view->setDelegate(this);
        view->setAllowsScrolling(false);
        view->loadHTMLString(KXWebRendererProxy::wrappedHTMLCode(kPage));
    }
    ~BarePage() override { view->setDelegate(nullptr); }
    void webViewDidFinishLoad(plat::WebView*) override { loaded = true; }
    void draw(plat::BitmapContext* into)
    {
        plat::Ref<plat::PlatformImage> shot;
        bool done = false;
        view->takeSnapshot([&](plat::PlatformImage* image) {
            shot = plat::Ref<plat::PlatformImage>(image);
            done = true;
        });
        spinUntil([&] { return done; });
        if (shot) shot->drawInRect(*into, { 0, 0, 320, 240 });
    }
    plat::Ref<plat::WebView> view = plat::WebView::create({ 320, 240 });
    bool loaded = false;
};

LiveElement* liveElement;
BarePage* barePage;

void BM_LiveLayer(benchmark::State& state)
{
    auto into = bitmap();
    for (auto _ : state)
        for (int i = 0; i < kDrawings; ++i) liveElement->draw(into.get());
}

void BM_BareSnapshot(benchmark::State& state)
{
    auto into = bitmap();
    for (auto _ : state)
        for (int i = 0; i < kDrawings; ++i) barePage->draw(into.get());
}

bool samePictures()
{
    auto live = bitmap(), bare = bitmap();
    liveElement->draw(live.get());
    liveElement->draw(live.get());
    barePage->draw(bare.get());
    live->flush();
    bare->flush();
    int worst = 0;
    for (size_t row = 0; row < 240; ++row) {
        const auto* a = static_cast<const uint8_t*>(live->data()) + row * live->bytesPerRow();
        const auto* b = static_cast<const uint8_t*>(bare->data()) + row * bare->bytesPerRow();
        for (size_t i = 0; i < 320 * 4; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    std::printf("largest difference between the pictures: %d per channel\n", worst);
    return worst <= 2;
}

void reportTenElements()
{
    const long before = bench::highWaterMarkKiB();
    LiveElement element;
    std::vector<plat::Ref<KXWebElementAttributesImplementation>> users;
    for (int i = 1; i < 10; ++i) {
        users.push_back(plat::make<KXWebElementAttributesImplementation>(element.unit(), element.web.get()));
        users.back()->KXWebElementAttributesImplementation_webRenderer();
    }
    quortest::runMainWatching([&] { return element.loaded(); });
    auto into = bitmap();
    for (int i = 0; i < 10; ++i) element.draw(into.get());
    const long after = bench::highWaterMarkKiB();
    std::printf("ten elements on one renderer (%u plays): peak resident set %ld KiB, growth %ld KiB\n",
        element.renderer()->playCount(), after, after - before);
}

} // namespace

int main(int argc, char** argv)
{
    plat::AutoreleasePool pool;
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "needs a display: run it under xvfb-run\n");
        return 1;
    }
    int result = 0;
    {
        LiveElement element;
        BarePage bare;
        if (!quortest::runMainWatching([&] { return element.loaded() && bare.loaded; })) {
            std::fprintf(stderr, "the pages did not load\n");
            return 1;
        }
        liveElement = &element;
        barePage = &bare;
        if (!samePictures()) return 1;
        benchmark::RegisterBenchmark("LiveLayer", BM_LiveLayer)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BareSnapshot", BM_BareSnapshot)->Unit(benchmark::kMillisecond);
        bench::RatioReporter reporter;
        if (!bench::runRepeated(argc, argv, reporter, 5)) result = 1;
        reporter.printRatio("LiveLayer / BareSnapshot", "LiveLayer", "BareSnapshot", 1.2);
    }
    reportTenElements();
    return result;
}
