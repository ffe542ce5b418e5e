// Playing a card with the mouse: the 1280 × 800 card of the rendering benchmarks (45 shapes, 5
// pictures; the one moved here is a 200 × 150 picture) saved as a package, opened as a player
// document and shown in its player window (a KXPlayerCardView). Timed, one run of each:
//
// - BM_DragThroughTrackingLoop: a press on the picture and 600 drag steps of 0.25 points to the
//   right, each taken by a tracking loop from the event queue and handed to the move tracker
//   (every tenth step comes as two queued drags, which the loop coalesces into one), each step
//   followed by the window's display pass; against BM_DragThroughApplier: the same 600 moves
//   given to the picture's geometry applier inside one undo group, with the same display passes;
// - BM_MouseOverThroughLayer: 2,000 mouse moves over the card (a fixed-seed sequence) given to
//   the card view's root canvas layer, which keeps the interaction layer's mouse-over record;
//   against BM_MouseOverHitTest: the card view's hit tester asked for the node at the same points.
//
// Equal work first: a drag of each kind from the same place must leave the same pixels in the
// window's card area, and after each move the mouse-over record must name the node the hit
// tester finds (the card's where no object lies); main() refuses to time otherwise. The card
// view's OpenGL surface is off on both sides (drawn outside the display pass, it would not be
// compared or timed). Goals: at most 1.15 (drag) and 1.3 (mouse-over). `--first-open <package>`
// only opens the package in its player window and prints how long that took: main runs it in
// fresh processes before the timed runs. Needs a display: run it under xvfb-run.
#include "bench/CardScene.h"
#include "bench/PlayerBench.h"
#include "bench/RatioReporter.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/canvas/KXCardObjectTrackers.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXTrackingLoop.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/Window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The picture of the last row's fifth column, enlarged to 200 × 150.
constexpr size_t kMovedObject = 44;
const plat::Size kMovedSize { 200, 150 };
constexpr int kDragSteps = 600, kCoalescedEvery = 10, kMouseMoves = 2000, kFreshOpens = 3;
constexpr double kDragStep = 0.25;

using playerbench::Clock;
using playerbench::drainMainLoop;
using playerbench::millisecondsSince;
using playerbench::openInPlayer;
using playerbench::runUntil;

// Writes the card as a package at `path`.
bool saveStack(const std::string& path)
{
    plat::AutoreleasePool pool;
    auto layouts = cardbench::cardLayouts();
    layouts[kMovedObject].frame.size = kMovedSize;
    cardbench::CardScene scene(layouts, cardbench::cardPictureMedia());
    auto document = plat::make<KXDocumentStoring>();
    document->setFileType(KXDocumentType);
    document->setStack(scene.stack.get());
    return playerbench::savePackage(document.get(), path);
}

struct Player {
    plat::Ref<KXPlayerDocument> document;
    plat::Window* window = nullptr;
    KXPlayerCardView* cardView = nullptr;
    KXInteractiveObjectsLayer* layer = nullptr;
    plat::Object* moved = nullptr; // the picture
    plat::Point startOrigin;
    std::vector<plat::Point> mousePoints; // in the card view
    std::vector<plat::Ref<plat::Event>> mouseMoves; // the same points as mouse-moved events
    long eventNumber = 1000;
};

Player* gPlayer = nullptr;

KXMutableGeometryAttributes* movedGeometry() { return plat::query<KXMutableGeometryAttributes>(gPlayer->moved); }
plat::Point movedOrigin() { return movedGeometry()->frameBoundingRect().origin; }

// The picture back at its start, drawn there (untimed between runs).
void resetMoved()
{
    KXMutableGeometryAttributes* geometry = movedGeometry();
    plat::AffineTransform transform = geometry->affineTransform();
    const plat::Point origin = movedOrigin();
    transform.tx += gPlayer->startOrigin.x - origin.x;
    transform.ty += gPlayer->startOrigin.y - origin.y;
    gPlayer->document->undoManager()->disableUndoRegistration();
    geometry->setAffineTransform(transform);
    gPlayer->document->undoManager()->enableUndoRegistration();
    gPlayer->window->displayIfNeeded();
    drainMainLoop();
}

// A point of the card view in the window's base coordinates.
plat::Point inWindow(plat::Point inView) { return gPlayer->cardView->convertPointToView(inView, nullptr); }

plat::Ref<plat::Event> benchEvent(plat::EventType type, plat::Point inView)
{
    plat::Event::Fields fields;
    fields.type = type;
    fields.locationInWindow = inWindow(inView);
    fields.window = gPlayer->window;
    fields.timestamp = plat::EventQueue::latestTimestamp();
    fields.clickCount = type == plat::EventType::MouseMoved ? 0 : 1;
    fields.eventNumber = type == plat::EventType::MouseMoved ? 0 : gPlayer->eventNumber;
    return plat::Event::create(fields);
}

// Where the drag presses: inside the picture, left of every object that overlaps it.
plat::Point pressPoint()
{
    const plat::Point origin = gPlayer->cardView->convertPointFromUserSpaceToViewSpace(gPlayer->startOrigin);
    return { origin.x + 20, origin.y + 20 };
}

// MARK: Drag through the geometry applier (the yardstick)

// Whether the picture has a geometry applier (card objects get one with a geometry behaviour
// unit); without one, the move tracker and the yardstick both write the object's geometry.
bool gHasApplier = false;

void dragThroughApplier()
{
    plat::Ref<KXGeometryBehaviorApplier> applier;
    if (auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
            gPlayer->moved->queryQuorInterface(KXGeometryBehaviorAdapting::protocol())))
        applier = adaptor->queryGeometryBehaviorApplier();
    gHasApplier = static_cast<bool>(applier);
    KXMutableGeometryAttributes* geometry = movedGeometry();
    plat::UndoManager* undo = gPlayer->document->undoManager();
    undo->beginUndoGrouping();
    for (int i = 0; i < kDragSteps; ++i) {
        if (applier) {
            applier->moveBy({ kDragStep, 0 });
        } else {
            plat::AffineTransform transform = geometry->affineTransform();
            transform.tx += kDragStep;
            geometry->setAffineTransform(transform);
        }
        gPlayer->window->displayIfNeeded();
    }
    undo->endUndoGrouping();
}

void BM_DragThroughApplier(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        dragThroughApplier();
        state.PauseTiming();
        resetMoved();
        state.ResumeTiming();
    }
}

// MARK: Drag through the tracking loop and the move tracker

// The move tracker as the loop's client, followed by the step's display pass; each handled event
// queues the next step's drag (two drags every tenth step, which the loop takes as one), and the
// last step the mouse-up, so the loop takes every event from the queue as it would the user's.
class BenchMoveTracker : public KXMoveCardObjectTracker {
    QUOR_OBJECT(BenchMoveTracker, KXMoveCardObjectTracker)
public:
    BenchMoveTracker() = default;

    void handleMouseDownInTrackingLoop(plat::Event* event, KXTrackingLoop* loop) override
    {
        KXMoveCardObjectTracker::handleMouseDownInTrackingLoop(event, loop);
        queueNextStep();
    }
    void handleMouseDraggedInTrackingLoop(plat::Event* event, KXTrackingLoop* loop) override
    {
        KXMoveCardObjectTracker::handleMouseDraggedInTrackingLoop(event, loop);
        ++handledDrags;
        gPlayer->window->displayIfNeeded();
        queueNextStep();
    }

    plat::Point press;
    int step = 0, handledDrags = 0;

protected:
    ~BenchMoveTracker() override = default;

private:
    plat::Point stepPoint(double steps) const { return { press.x + kDragStep * steps, press.y }; }
    void queueNextStep()
    {
        if (step == kDragSteps) {
            plat::EventQueue::postEvent(benchEvent(plat::EventType::LeftMouseUp, stepPoint(step)).get(), false);
            return;
        }
        ++step;
        if (step % kCoalescedEvery == 0)
            plat::EventQueue::postEvent(
                benchEvent(plat::EventType::LeftMouseDragged, stepPoint(step - 0.5)).get(), false);
        plat::EventQueue::postEvent(benchEvent(plat::EventType::LeftMouseDragged, stepPoint(step)).get(), false);
    }
};

void dragThroughTrackingLoop()
{
    ++gPlayer->eventNumber;
    auto tracker = plat::make<BenchMoveTracker>();
    tracker->press = pressPoint();
    tracker->setTrackingObject(gPlayer->moved);
    auto loop = KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(gPlayer->cardView, tracker.get());
    loop->runWithMouseDownEvent(benchEvent(plat::EventType::LeftMouseDown, tracker->press).get());
    if (tracker->handledDrags != kDragSteps || !tracker->didMove()) {
        std::fprintf(stderr, "the tracker was handed %d drags of %d\n", tracker->handledDrags, kDragSteps);
        std::exit(1);
    }
}

void BM_DragThroughTrackingLoop(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        dragThroughTrackingLoop();
        state.PauseTiming();
        resetMoved();
        state.ResumeTiming();
    }
}

// MARK: Mouse-over

// The node the interaction layer's mouse-over record names (null without a record).
plat::Object* mouseOverNode()
{
    KXInteractiveModeMouseOverInfo* info = gPlayer->layer->mouseOverInfo();
    return info ? info->node() : nullptr;
}

void BM_MouseOverThroughLayer(benchmark::State& state)
{
    KXCanvasRootLayerMixin* root = gPlayer->cardView->rootCanvasLayer();
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        for (const plat::Ref<plat::Event>& event : gPlayer->mouseMoves) root->handleMouseMoved(event.get());
    }
}

void BM_MouseOverHitTest(benchmark::State& state)
{
    KXCanvasHitTester* tester = gPlayer->cardView->canvasHitTester();
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        for (plat::Point point : gPlayer->mousePoints) benchmark::DoNotOptimize(tester->hitTestNodeAtPoint(point));
    }
}

// The card view's card area as premultiplied pixels.
std::vector<uint32_t> cardArea()
{
    KXPlayerCardView* view = gPlayer->cardView;
    plat::Ref<plat::Image> image = gPlayer->window->copyImageFromRect(view->convertRectToView(view->bounds(), nullptr));
    return image ? image->copyPremultipliedPixels() : std::vector<uint32_t>();
}

// One drag of each kind from the start, the same final place and the same pixels; then the
// mouse-over record against the hit tester at every point. Answers the reason when they differ.
const char* checkEqualWork()
{
    const std::vector<uint32_t> before = cardArea();
    dragThroughTrackingLoop();
    drainMainLoop();
    const plat::Point tracked = movedOrigin();
    const std::vector<uint32_t> trackedPixels = cardArea();
    resetMoved();
    if (cardArea() != before) return "the picture put back does not look as it did";
    dragThroughApplier();
    drainMainLoop();
    const plat::Point applied = movedOrigin();
    const std::vector<uint32_t> appliedPixels = cardArea();
    resetMoved();
    const plat::Point expected { gPlayer->startOrigin.x + kDragSteps * kDragStep, gPlayer->startOrigin.y };
    if (applied != expected) return "the applier's moves did not end where they should";
    if (tracked != applied) return "the tracked drag ended elsewhere than the applier's moves";
    if (trackedPixels.size() != size_t(cardbench::kCardWidth * cardbench::kCardHeight))
        return "the card area is not the card's size";
    if (trackedPixels == before) return "the drag changed nothing on the screen";
    if (trackedPixels != appliedPixels) return "the tracked drag and the applier's moves leave different pixels";

    KXCanvasHitTester* tester = gPlayer->cardView->canvasHitTester();
    plat::Object* card = gPlayer->cardView->card();
    size_t onObjects = 0;
    for (size_t i = 0; i < gPlayer->mousePoints.size(); ++i) {
        const plat::Point point = gPlayer->mousePoints[i];
        gPlayer->cardView->rootCanvasLayer()->handleMouseMoved(gPlayer->mouseMoves[i].get());
        plat::Object* hit = tester->hitTestNodeAtPoint(point);
        onObjects += hit != nullptr;
        // Over empty card area the record names the card, whose item answers for it, or nothing
        // while the card has no item of its own.
        const bool agree = hit ? mouseOverNode() == hit : (mouseOverNode() == card || !mouseOverNode());
        if (!agree) {
            auto name = [](plat::Object* o) { return o ? o->className() : std::string("none"); };
            std::fprintf(stderr, "at (%g, %g) the record names %s, the hit tester %s\n", point.x, point.y,
                name(mouseOverNode()).c_str(), name(hit).c_str());
            return "the mouse-over record and the hit tester disagree";
        }
    }
    if (onObjects == 0 || onObjects == gPlayer->mousePoints.size())
        return "the mouse points do not cover both objects and empty card";
    return nullptr;
}

int runBenchmarks(int argc, char** argv, const std::string& package)
{
    const long startKiB = bench::peakResidentKiB();
    Player player;
    gPlayer = &player;
    player.document = openInPlayer(package);
    if (!player.document) return 1;
    player.window = player.document->playerWindow();
    auto* controller = plat::objectCast<KXPlayerWindowController>(player.document->mainWindowController());
    player.cardView = controller ? plat::objectCast<KXPlayerCardView>(controller->playerView()->cardView()) : nullptr;
    KXCard* card = player.cardView ? player.cardView->card() : nullptr;
    if (!card || card->quorChildren().size() != size_t(cardbench::kCardObjects)) {
        std::fprintf(stderr, "the player shows no card or the card lost objects\n");
        return 1;
    }
    player.layer = player.cardView->interactiveObjectsLayer();
    if (!player.layer || !player.layer->isRunning()) {
        std::fprintf(stderr, "the card view has no running interaction layer\n");
        return 1;
    }
    player.moved = card->quorChildAtIndex(kMovedObject);
    player.startOrigin = movedOrigin();
    if (movedGeometry()->frameBoundingRect().size != kMovedSize) {
        std::fprintf(stderr, "the moved picture is not %g × %g\n", kMovedSize.width, kMovedSize.height);
        return 1;
    }
    player.cardView->disableOpenGLSurfaceDetachingImmediately(true);
    player.cardView->setNeedsDisplay(true);
    player.window->displayIfNeeded();
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> x(0, cardbench::kCardWidth), y(0, cardbench::kCardHeight);
    for (int i = 0; i < kMouseMoves; ++i)
        player.mousePoints.push_back(player.cardView->convertPointFromUserSpaceToViewSpace({ x(random), y(random) }));
    for (plat::Point point : player.mousePoints)
        player.mouseMoves.push_back(benchEvent(plat::EventType::MouseMoved, point));
    drainMainLoop();
    const long openKiB = bench::peakResidentKiB();

    int result = 0;
    if (const char* reason = checkEqualWork()) {
        std::fprintf(stderr, "equal work check failed (%s): not timed\n", reason);
        result = 1;
    } else {
        std::printf("equal work: both drags leave the same pixels (the yardstick moves the picture through %s); "
                    "the mouse-over record names the hit node at every point\n",
            gHasApplier ? "its geometry applier" : "its geometry attributes: it has no applier");
        using Timed = std::pair<const char*, void (*)(benchmark::State&)>;
        for (auto [name, function] : { Timed { "BM_DragThroughTrackingLoop", BM_DragThroughTrackingLoop },
                 Timed { "BM_DragThroughApplier", BM_DragThroughApplier },
                 Timed { "BM_MouseOverThroughLayer", BM_MouseOverThroughLayer },
                 Timed { "BM_MouseOverHitTest", BM_MouseOverHitTest } })
            benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->Iterations(1);
        bench::RatioReporter reporter;
        if (!bench::runRepeated(argc, argv, reporter, 1, false)) {
            result = 1;
        } else {
            struct Pair {
                const char *ours, *yardstick;
                double goal;
                int count;
            };
            for (auto [ours, yardstick, goal, count] :
                { Pair { "BM_DragThroughTrackingLoop", "BM_DragThroughApplier", 1.15, kDragSteps },
                    Pair { "BM_MouseOverThroughLayer", "BM_MouseOverHitTest", 1.3, kMouseMoves } }) {
                const double a = reporter.time(ours), b = reporter.time(yardstick);
                if (a > 0 && b > 0)
                    std::printf("%s / %s: %.3f (goal: at most %.2f); per step %.1f us against %.1f us\n", ours,
                        yardstick, a / b, goal, a * 1e3 / count, b * 1e3 / count);
            }
        }
    }
    std::printf("peak resident set: %ld KiB (%ld KiB before opening, %ld KiB after)\n", bench::peakResidentKiB(),
        startKiB, openKiB);
    player.document->close();
    gPlayer = nullptr;
    return result;
}

} // namespace

QUOR_DEFINE_CLASS(BenchMoveTracker, "InteractionBenchMoveTracker")

int main(int argc, char** argv)
{
    return playerbench::playerBenchMain(
        argc, argv, "interaction", "Interaction.stack", kFreshOpens, saveStack, runBenchmarks);
}
