// Path animations on one clock: 200 animations of 200 objects of a card played for their whole
// 2.51-s path on the hand-driven clock (30 ticks a second), against moving the same 200 objects
// directly to the same points at the same ticks. The points are recorded from a first run and
// checked equal to the timed run's before anything is timed; goal at most 1.5×.
#include "bench/RatioReporter.h"
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationPositioning.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kObjects = 200;
constexpr int kTicks = 78; // 2.6 s at 30 a second: past the path's end
constexpr double kTick = 1.0 / 30;

using Positions = std::vector<plat::Point>;

struct Scene {
    Scene()
    {
        document->stack()->setQuorCardSize({ 640, 480 });
        card = KXUserObject::defaultObject<KXCard>();
        document->stack()->addChild(card.get());
        for (int i = 0; i < kObjects; ++i) {
            const double x = 20 + (i % 20) * 28, y = 20 + (i / 20) * 20;
            auto outline = plat::BezierPath::bezierPathWithRect({ 0, 0, 20, 20 });
            auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outline.get(), { 0, 0 });
            card->addChild(shape.get());
            auto path = plat::make<plat::BezierPath>();
            path->moveToPoint({ x, y });
            path->lineToPoint({ x + 30, y });
            path->lineToPoint({ x + 30, y + 120 });
            auto animation = plat::make<KXAnimation>();
            animation->setPathKeyFrames(path.get(), { 0.01, 0.51, 2.51 });
            animation->setAnimatedObject(shape.get());
            shapes.push_back(shape);
            animations.push_back(animation);
        }
    }
    ~Scene()
    {
        for (auto& animation : animations) animation->stop();
    }
    Positions positions() const
    {
        Positions now;
        for (const auto& shape : shapes) now.push_back(KXAnimationPositioning::positionOfObject(shape.get()));
        return now;
    }

    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXCard> card;
    std::vector<plat::Ref<KXVectorGraphicsObject>> shapes;
    std::vector<plat::Ref<KXAnimation>> animations;
};

// One run of every animation of a fresh scene; `record` (when given) gets the positions after
// each tick. An animation moves its object by offsets from where the run began, so each run has
// objects of its own, as the copies a card's animation controller plays are.
void playAll(Scene& scene, KXPlaybackClock::ManualTicks& ticks, std::vector<Positions>* record)
{
    for (auto& animation : scene.animations) animation->start(true);
    for (int k = 0; k < kTicks; ++k) {
        ticks.advance(kTick);
        if (record) record->push_back(scene.positions());
    }
}

// The same objects moved straight to the recorded points, tick by tick, with undo off as the
// animations keep it.
void moveAll(Scene& scene, const std::vector<Positions>& points)
{
    plat::UndoManager* undo = scene.document->undoManager();
    if (undo) undo->disableUndoRegistration();
    for (const Positions& tick : points)
        for (int i = 0; i < kObjects; ++i) KXAnimationPositioning::setPositionOfObject(tick[i], scene.shapes[i].get());
    if (undo) undo->enableUndoRegistration();
}

KXPlaybackClock::ManualTicks* gTicks = nullptr;
std::vector<Positions> gPoints;

void BM_Animations(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        state.ResumeTiming();
        playAll(*scene, *gTicks, nullptr);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
}

void BM_DirectMoves(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        state.ResumeTiming();
        moveAll(*scene, gPoints);
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    KXPlaybackClock::ManualTicks ticks(100.0);
    gTicks = &ticks;
    std::vector<Positions> again;
    Positions moved, start;
    {
        Scene first;
        start = first.positions();
        playAll(first, ticks, &gPoints);
    }
    {
        Scene second;
        playAll(second, ticks, &again);
    }
    {
        Scene direct;
        moveAll(direct, gPoints);
        moved = direct.positions();
    }
    if (again != gPoints || moved != gPoints.back() || gPoints.back() == start) {
        std::printf("the animations and the direct moves place the objects apart: no timing\n");
        return 1;
    }
    benchmark::RegisterBenchmark("ticks/200 animations", BM_Animations)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ticks/direct moves", BM_DirectMoves)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (bench::runRepeated(argc, argv, reporter, 5))
        reporter.printRatio("200 animations / direct moves", "ticks/200 animations", "ticks/direct moves", 1.5);
    return 0;
}
