/*
 * Checks that pixel changes undo and redo byte for byte. A test opens an undo group, lets the
 * undoer register a rectangle while the old pixels are still there, paints, closes the group and
 * then compares whole copies of the layer's bytes after undo and redo. The undoer reaches the undo
 * manager only through its delegate, so the client structs can count registrations, log the
 * reported rectangles or put another recorder in between. Later tests cover snapshots moved to
 * disk as history grows, and undo actions that carry a snapshot without having been registered by
 * the undoer itself.
 */
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTCGLayer.h"
#include "paintkit/core/BTMutableCGImageUndoer.h"
#include "paintkit/core/BTNSImage.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "paintkit/core/NSUndoManager+BTExtensions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/GraphicsLayer.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using plat::Rect;
using plat::Ref;

namespace {

// The client an undoer needs: its undo manager's recorder, and the rectangles it is told of.
struct Client : BTImageUndoerDelegate {
    // Every step is grouped by hand: the tests open and close each group themselves, so they
    // decide exactly what one undo call takes back.
    Client() { undo->setGroupsByEvent(false); }
    plat::Object* prepareUndoForImageUndoerWithInvocationTarget(plat::Object*, plat::Object* target) override
    {
        // Counts how often the undoer asks for a recorder, which is how the tests tell one
        // combined step from many, or from none.
        ++registrations;
        return undo->prepareWithInvocationTarget(target);
    }
    void imageUndoerWillChangeImageInRect(plat::Object*, const Rect& rect) override { will.push_back(rect); }
    void imageUndoerDidChangeImageInRect(plat::Object*, const Rect& rect) override { did.push_back(rect); }

    Ref<plat::UndoManager> undo = plat::make<plat::UndoManager>();
    int registrations = 0;
    std::vector<Rect> will, did;
};

struct ImageUndo : testing::Test {
    ImageUndo()
    {
        layer = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(32, 24));
        paint(Rect(0, 0, 32, 24), 0, 0.5, 1);
        // The undoer gets the client's bare address. The client is declared before the undoer, so
        // it is destroyed after it and the address stays good for the undoer's whole life.
        undoer = plat::staticCast<BTMutableCGImageUndoer>(layer->createImageUndoerWithDelegate(&client));
    }
    void paint(const Rect& r, double red, double green, double blue)
    {
        layer->beginCGEditing();
        layer->imageCGContext()->setFillColorWithColor(plat::Color::createDeviceRGB(red, green, blue).get());
        layer->imageCGContext()->fillRect(r);
        layer->endCGEditing();
    }
    // Copies all 24 rows at their full stride, so a stray write anywhere in the buffer makes two
    // copies differ. Being a copy, it is not touched by later painting. The row count repeats the
    // height given in the constructor, and the two have to change together.
    std::vector<uint8_t> bytes() const
    {
        const uint8_t* b = layer->imageBytes();
        return std::vector<uint8_t>(b, b + layer->imageBytesPerRow() * 24);
    }

    Client client;
    Ref<BTCGBitmapLayer> layer;
    Ref<BTMutableCGImageUndoer> undoer;
};

TEST_F(ImageUndo, AFractionalChangeUndoesAndRedoesItsIntegralRectangleExactly)
{
    ASSERT_TRUE(undoer);
    std::vector<uint8_t> before = bytes();
    client.undo->beginUndoGrouping();
    // The registered square spans 10.5 to 11.5 on both axes, which touches pixels 10 and 11. The
    // paint below fills that whole 2 by 2 block, so undo is exact only if the snapshot was widened
    // to whole pixels.
    undoer->registerUndoInRect(Rect(10.5, 10.5, 1, 1));
    paint(Rect(10, 10, 2, 2), 1, 0, 0);
    client.undo->endUndoGrouping();
    std::vector<uint8_t> after = bytes();
    ASSERT_NE(before, after);

    client.undo->undo();
    EXPECT_EQ(bytes(), before);
    client.undo->redo();
    EXPECT_EQ(bytes(), after);
    client.undo->undo();
    EXPECT_EQ(bytes(), before);
    // Three replays (undo, redo, undo) give three reports of each kind, all with the widened
    // rectangle. Registering and painting add none.
    const std::vector<Rect> expected(3, Rect(10, 10, 2, 2));
    EXPECT_EQ(client.will, expected);
    EXPECT_EQ(client.did, expected);
}

TEST_F(ImageUndo, AChangeReachingOutOfTheImageUndoesExactly)
{
    // Partly outside, the rows cannot be copied directly: the snapshot is drawn instead.
    std::vector<uint8_t> before = bytes();
    client.undo->beginUndoGrouping();
    // The image is 32 by 24, so of this rectangle only x 0 to 4 and y 20 to 24 hold pixels.
    undoer->registerUndoInRect(Rect(-2, 20, 6, 6));
    paint(Rect(-2, 20, 6, 6), 1, 0, 1);
    client.undo->endUndoGrouping();
    std::vector<uint8_t> after = bytes();
    client.undo->undo();
    EXPECT_EQ(bytes(), before);
    client.undo->redo();
    EXPECT_EQ(bytes(), after);
    // The delegate is told the rectangle as it was registered, not clipped to the image.
    EXPECT_EQ(client.will.front(), Rect(-2, 20, 6, 6));
}

TEST_F(ImageUndo, AGroupOfDabsIsOneStepAndAnEmptyGroupNone)
{
    std::vector<uint8_t> before = bytes();
    // No undo manager group is open here, so this pair also shows that an empty undoer group asks
    // the delegate for nothing.
    undoer->beginUndoGrouping();
    undoer->endUndoGrouping();
    EXPECT_EQ(client.registrations, 0);

    client.undo->beginUndoGrouping();
    undoer->beginUndoGrouping();
    for (int i = 0; i < 50; ++i) {
        // The x origins run from 0 to 24 and the y origins from 0 to 19. With 3 by 3 dabs the
        // union is therefore 27 by 22 from the origin, the single rectangle expected below.
        Rect dab(double(i % 25), double(i % 20), 3, 3);
        undoer->registerUndoInRect(dab);
        paint(dab, 1, 1, 0);
    }
    // The undoer's group closes inside the undo manager's group, so its one registration has an
    // open group to land in.
    undoer->endUndoGrouping();
    client.undo->endUndoGrouping();
    EXPECT_EQ(client.registrations, 1);
    client.undo->undo();
    EXPECT_EQ(bytes(), before);
    EXPECT_EQ(client.will, std::vector<Rect> { Rect(0, 0, 27, 22) });
}

TEST_F(ImageUndo, ASnapshotThatCannotComeBackLeavesThePixels)
{
    Ref<BTCGImageObject> snapshot = BTMutableCGImageUndoer::copyRectFromImage(Rect(0, 0, 8, 8), *layer);
    ASSERT_TRUE(snapshot);
    // Sends the snapshot out to its file and drops its pixels, then waits for the saver so that
    // the file exists before it is cut short.
    snapshot->prepareToPurge();
    snapshot->purge();
    BTCGImageObject::waitForSaver();
    // Five bytes cannot hold the 8 by 8 pixels, so reading the snapshot back must fail.
    ASSERT_EQ(::truncate(snapshot->fileName().c_str(), 5), 0);
    // Without this paint the layer would still equal the snapshot, and a restore that went ahead
    // would go unnoticed.
    paint(Rect(0, 0, 8, 8), 1, 0, 0);
    std::vector<uint8_t> painted = bytes();
    // A failed restore has to stop before any side effect: no pixels change, the delegate hears
    // nothing and no inverse step is registered.
    undoer->replaceRectWithImage(Rect(0, 0, 8, 8), snapshot);
    EXPECT_EQ(bytes(), painted);
    EXPECT_TRUE(client.will.empty());
    EXPECT_EQ(client.registrations, 0);
}

// A stroke over a picture of many tiles: the group keeps only the tiles its dabs touch, and the
// one step it registers still puts back every pixel of the union of the dabs, untouched tiles
// inside that union included, and a dab reaching out of the picture.
TEST(ImageUndoTiles, AStrokeAcrossTilesIsOneStepThatUndoesExactly)
{
    constexpr int kWidth = 700, kHeight = 600;
    Client client;
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(kWidth, kHeight));
    ASSERT_TRUE(layer);
    // Varied opaque pixels, so a tile put back in the wrong place shows.
    layer->beginRawEditing();
    uint8_t* raw = layer->mutableImageBytes();
    for (size_t y = 0; y < size_t(kHeight); ++y)
        for (size_t x = 0; x < size_t(kWidth); ++x) {
            uint8_t* px = raw + y * layer->imageBytesPerRow() + x * 4;
            // The casts keep the low eight bits: at x = 300, y = 10 the last three bytes are 44,
            // 10 and 82.
            px[0] = 255, px[1] = uint8_t(x), px[2] = uint8_t(y), px[3] = uint8_t(x * 7 + y * 3);
        }
    layer->endRawEditing();
    auto undoer = plat::staticCast<BTMutableCGImageUndoer>(layer->createImageUndoerWithDelegate(&client));
    auto bytes = [&] {
        const uint8_t* b = layer->imageBytes();
        return std::vector<uint8_t>(b, b + layer->imageBytesPerRow() * kHeight);
    };
    const std::vector<uint8_t> before = bytes();

    client.undo->beginUndoGrouping();
    undoer->beginUndoGrouping();
    std::vector<Rect> dabs;
    // The dabs step by 15 and 12 but are 20.5 wide and high, so neighbours overlap. The first
    // starts at x = -10 and the last ends at x = 715.5, so the stroke leaves the picture on both
    // sides.
    for (int k = 0; k < 48; ++k) dabs.emplace_back(-10 + 15 * k, 5 + 12 * k, 20.5, 20.5);
    dabs.emplace_back(690, -6, 14, 14); // out of the picture at the lower right
    Rect changed;
    for (const Rect& dab : dabs) {
        undoer->registerUndoInRect(dab);
        changed = plat::rectUnion(changed, dab);
        layer->beginCGEditing();
        // At 0.6 alpha, overlapping dabs blend with what lies below. A tile must keep its pixels
        // from before the first dab that touched it; a copy taken at a later dab would already
        // hold blended colour.
        layer->imageCGContext()->setFillColorWithColor(plat::Color::createDeviceRGB(0.9, 0.2, 0.1, 0.6).get());
        layer->imageCGContext()->fillRect(dab);
        layer->endCGEditing();
    }
    undoer->endUndoGrouping();
    client.undo->endUndoGrouping();
    const std::vector<uint8_t> after = bytes();
    ASSERT_NE(after, before);
    EXPECT_EQ(client.registrations, 1);

    client.undo->undo();
    EXPECT_EQ(bytes(), before);
    client.undo->redo();
    EXPECT_EQ(bytes(), after);
    client.undo->undo();
    EXPECT_EQ(bytes(), before);
    // The union runs from (-10, -6) to (715.5, 589.5), so the reported rectangle is (-10, -6, 726,
    // 596), again not clipped to the 700 by 600 picture.
    EXPECT_EQ(client.will.front(), plat::rectIntegral(changed));
}

TEST(ImageUndoer, EveryEditableImageButTheRawOneMakesOne)
{
    Client client;
    auto destination = BTWorkingBitmapContextCreate(plat::Size(8, 8));
    auto graphicsLayer = plat::GraphicsLayer::create(*destination, plat::Size(8, 8));
    auto layer = BTCGLayer::layerWithCGLayer(graphicsLayer.get());
    auto platformImage = plat::PlatformImage::create(plat::Size(8, 8));
    auto nsImage = BTNSImage::imageWithNSImage(platformImage.get());
    ASSERT_TRUE(layer && nsImage);
    for (BTMutableImage* image : std::initializer_list<BTMutableImage*> { layer.get(), nsImage.get() }) {
        // The factory returns a plain object, so the cast below is what proves the undoer's type.
        Ref<plat::Object> undoer = image->createImageUndoerWithDelegate(&client);
        ASSERT_TRUE(plat::objectCast<BTMutableCGImageUndoer>(undoer.get()));
    }
}

TEST(ImageUndoer, NeedsAnEditableImage)
{
    Client client;
    auto plain = plat::make<plat::Object>();
    EXPECT_FALSE(BTMutableCGImageUndoer::undoerWithImageDelegate(plain.get(), &client));
    // The image is valid here; the zero width alone is why no snapshot comes back.
    EXPECT_FALSE(BTMutableCGImageUndoer::copyRectFromImage(
        Rect(0, 0, 0, 4), *BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(4, 4))));
}

} // namespace

namespace {

// Registers through the purging recorder and keeps an eye on every snapshot handed to it.
class WatchingRecorder : public plat::Object {
    QUOR_OBJECT(WatchingRecorder, plat::Object)
public:
    WatchingRecorder() = default;
    // Notes each snapshot among the arguments, then passes the call on unchanged to the tracking
    // recorder, so watching does not alter what gets registered.
    void forwardInvocation(plat::Invocation& invocation) override
    {
        for (const plat::Value& argument : invocation.arguments())
            if (auto* snapshot = argument.asObject<BTCGImageObject>()) snapshots.emplace_back(snapshot);
        BT_prepareWithInvocationTarget(undo, target)->forwardInvocation(invocation);
    }
    plat::UndoManager* undo = nullptr;
    plat::Object* target = nullptr;
    // Weak, so that watching keeps no snapshot alive. Entries are in order of registration, so
    // while the test is only painting, index i belongs to step i.
    std::vector<plat::WeakRef<BTCGImageObject>> snapshots;
};

struct PurgingClient : Client {
    plat::Object* prepareUndoForImageUndoerWithInvocationTarget(plat::Object*, plat::Object* target) override
    {
        ++registrations;
        // One recorder serves all registrations, so the manager and target must be set before it
        // is returned: the undoer's next call on it is forwarded to them.
        recorder->undo = undo.get();
        recorder->target = target;
        return recorder.get();
    }
    Ref<WatchingRecorder> recorder = plat::make<WatchingRecorder>();
};

} // namespace

QUOR_DEFINE_CLASS(WatchingRecorder, "ImageUndoTestWatchingRecorder")

namespace {

TEST(ImageUndoHistory, OlderSnapshotsGoToDiskAndEveryStepStillUndoesExactly)
{
    plat::AutoreleasePool pool;
    PurgingClient client;
    auto layer = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(40, 30));
    auto undoer = plat::staticCast<BTMutableCGImageUndoer>(layer->createImageUndoerWithDelegate(&client));
    auto bytes = [&] {
        const uint8_t* b = layer->imageBytes();
        return std::vector<uint8_t>(b, b + layer->imageBytesPerRow() * 30);
    };
    auto snapshotAt = [&](size_t i) { return client.recorder->snapshots.at(i).lock(); };

    // Entry 0 is the untouched layer and entry n the layer after n steps, so undoing step n must
    // give entry n - 1.
    std::vector<std::vector<uint8_t>> states { bytes() };
    for (int step = 0; step < 100; ++step) {
        // The origins reach at most 36 and 26, so a 3 by 3 square always fits in the 40 by 30
        // layer.
        Rect r(double(step % 37), double(step % 27), 3, 3);
        client.undo->beginUndoGrouping();
        undoer->registerUndoInRect(r);
        layer->beginCGEditing();
        layer->imageCGContext()->setFillColorWithColor(
            plat::Color::createDeviceRGB(step % 3 / 2.0, step % 5 / 4.0, step % 7 / 6.0).get());
        layer->imageCGContext()->fillRect(r);
        layer->endCGEditing();
        client.undo->endUndoGrouping();
        states.push_back(bytes());
        if (step == 9) {
            // Waiting first means the empty name shows that no save was asked for, rather than one
            // still under way.
            BTCGImageObject::waitForSaver();
            EXPECT_TRUE(snapshotAt(0)->fileName().empty()); // ten entries: nothing prepared yet
        }
        if (step == 10) {
            BTCGImageObject::waitForSaver();
            EXPECT_FALSE(snapshotAt(0)->fileName().empty()); // the 11th prepares the oldest
            EXPECT_TRUE(snapshotAt(0)->holdsPixels());
        }
        if (step == 20) {
            BTCGImageObject::waitForSaver();
            EXPECT_FALSE(snapshotAt(0)->holdsPixels()); // the 21st purges it
            // There are 21 steps by now but 20 entries: the purged one has left the count, though
            // it can still be undone.
            EXPECT_EQ(BTPurgeableUndoEntryCount(client.undo.get()), 20u);
        }
    }
    BTCGImageObject::waitForSaver();
    size_t holding = 0;
    // A snapshot that has been released locks to null and is not counted.
    for (const auto& weak : client.recorder->snapshots)
        if (Ref<BTCGImageObject> s = weak.lock(); s && s->holdsPixels()) ++holding;
    EXPECT_LE(holding, 20u);

    for (int step = 100; step > 0; --step) {
        // Going back this far reaches the oldest steps, whose pixels have to be read back from
        // disk.
        client.undo->undo();
        ASSERT_EQ(bytes(), states[size_t(step - 1)]) << step;
    }
    // Undone steps leave the count even though they can now be redone.
    EXPECT_EQ(BTPurgeableUndoEntryCount(client.undo.get()), 0u);
}

} // namespace

namespace {

// A client whose undoers register one-object actions through the tracking registration.
struct OneObjectClient : Client {
    void registerUndoForImageUndoerWithTargetSelectorObject(
        plat::Object*, plat::Object* target, plat::Sel selector, const plat::Value& object) override
    {
        // Takes the tracking route, so a snapshot passed as the action's object is found and its
        // entry counted.
        BT_registerUndoWithTargetSelectorObject(undo.get(), target, selector, object);
    }
};

// Puts a snapshot back into one rectangle, or performs a call it is handed.
class SnapshotTarget : public plat::Object {
    QUOR_OBJECT(SnapshotTarget, plat::Object)
public:
    SnapshotTarget() = default;
    // Goes through the undoer instead of writing pixels itself, because the undoer also registers
    // the inverse; that is where redo comes from.
    void restore(Ref<BTCGImageObject> snapshot) { undoer->replaceRectWithImage(rect, std::move(snapshot)); }
    void performRecorded(Ref<BTRecordedCall> call)
    {
        if (call) call->invoke();
    }
    // Not owned. The fixture declares the target after the undoer, so the target goes first.
    BTMutableCGImageUndoer* undoer = nullptr;
    Rect rect;
};

} // namespace

QUOR_DEFINE_CLASS(SnapshotTarget, "ImageUndoTestSnapshotTarget", [](plat::Class& c) {
    // These names must match the selector strings the tests build, since the actions find the
    // methods through them.
    c.method("restoreSnapshot:", &SnapshotTarget::restore);
    c.method("performRecorded:", &SnapshotTarget::performRecorded);
})

namespace {

struct OutsideActions : testing::Test {
    OutsideActions()
    {
        layer->beginCGEditing();
        layer->imageCGContext()->setFillColorWithColor(plat::Color::createDeviceRGB(0, 0.5, 1).get());
        layer->imageCGContext()->fillRect(Rect(0, 0, 16, 16));
        layer->endCGEditing();
        target->undoer = undoer.get();
        target->rect = Rect(2, 3, 5, 4);
    }
    // Registers `action` as the step before painting the target's rectangle red, then checks that
    // the step is tracked and undoes and redoes the pixels exactly.
    void expectTrackedStepUndoesExactly(const std::function<void(Ref<BTCGImageObject>)>& action)
    {
        std::vector<uint8_t> before = bytes();
        client.undo->beginUndoGrouping();
        // The snapshot is taken before the paint below, so it holds the old pixels whichever way
        // the action stores it.
        action(BTMutableCGImageUndoer::copyRectFromImage(target->rect, *layer));
        layer->beginCGEditing();
        layer->imageCGContext()->setFillColorWithColor(plat::Color::createDeviceRGB(1, 0, 0).get());
        layer->imageCGContext()->fillRect(target->rect);
        layer->endCGEditing();
        client.undo->endUndoGrouping();
        std::vector<uint8_t> after = bytes();
        ASSERT_NE(before, after);
        EXPECT_EQ(BTPurgeableUndoEntryCount(client.undo.get()), 1u);
        client.undo->undo();
        EXPECT_EQ(bytes(), before);
        EXPECT_EQ(BTPurgeableUndoEntryCount(client.undo.get()), 0u);
        client.undo->redo();
        EXPECT_EQ(bytes(), after);
        // One report for the undo and one for the redo, each for the target's rectangle.
        EXPECT_EQ(client.will, std::vector<Rect>(2, target->rect));
    }
    std::vector<uint8_t> bytes() const
    {
        const uint8_t* b = layer->imageBytes();
        return std::vector<uint8_t>(b, b + layer->imageBytesPerRow() * 16);
    }

    // The member order matters: the pool outlives everything else, and the undoer's initialiser
    // uses the layer and the client declared above it.
    plat::AutoreleasePool pool;
    OneObjectClient client;
    Ref<BTCGBitmapLayer> layer = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(16, 16));
    Ref<BTMutableCGImageUndoer> undoer
        = plat::staticCast<BTMutableCGImageUndoer>(layer->createImageUndoerWithDelegate(&client));
    Ref<SnapshotTarget> target = plat::make<SnapshotTarget>();
};

TEST_F(OutsideActions, AOneObjectActionThroughTheDelegateIsTracked)
{
    expectTrackedStepUndoesExactly([&](Ref<BTCGImageObject> snapshot) {
        client.registerUndoForImageUndoerWithTargetSelectorObject(
            undoer.get(), target.get(), plat::Sel("restoreSnapshot:"), plat::Value(Ref<plat::Object>(snapshot)));
    });
}

TEST_F(OutsideActions, ARecordedCallCarryingASnapshotMakesItsActionTracked)
{
    expectTrackedStepUndoesExactly([&](Ref<BTCGImageObject> snapshot) {
        auto call = BTRecordedCall::callWithInvocation(
            plat::Invocation(undoer.get(), plat::Sel("BTMutableCGImageUndoer_replaceRect:withImage:"),
                { plat::Value(target->rect), plat::Value(Ref<plat::Object>(snapshot)) }));
        // Two levels deep: the snapshot is still found.
        auto outer = BTRecordedCall::callWithInvocation(
            plat::Invocation(target.get(), plat::Sel("performRecorded:"), { plat::Value(Ref<plat::Object>(call)) }));
        // On undo the target performs the outer call, which has the target perform the inner one,
        // which has the undoer put the snapshot back.
        BT_prepareWithInvocationTarget(client.undo.get(), target.get())
            ->perform(plat::Sel("performRecorded:"), plat::Value(Ref<plat::Object>(outer)));
    });
}

TEST_F(OutsideActions, RecordedCallsWithoutSnapshotsOrHoldingThemselvesArePlainSteps)
{
    auto empty = BTRecordedCall::callWithInvocation(plat::Invocation(target.get(), plat::Sel("description")));
    auto looped = BTRecordedCall::callWithInvocation(plat::Invocation(target.get(), plat::Sel("performRecorded:")));
    // The call must exist before it can be its own argument, so it is filled in afterwards. A
    // search for snapshots has to notice the loop and end.
    looped->invocation().setArgument(0, plat::Value(Ref<plat::Object>(looped)));
    client.undo->beginUndoGrouping();
    for (auto& call : { empty, looped })
        BT_prepareWithInvocationTarget(client.undo.get(), target.get())
            ->perform(plat::Sel("performRecorded:"), plat::Value(Ref<plat::Object>(call)));
    client.undo->endUndoGrouping();
    EXPECT_EQ(BTPurgeableUndoEntryCount(client.undo.get()), 0u);
    // Both actions are registered, just not counted. They are not undone here, because the looped
    // call would keep invoking itself.
    EXPECT_TRUE(client.undo->canUndo());
    // The call holds a reference to itself and would never be freed; clearing the argument breaks
    // that cycle.
    looped->invocation().setArgument(0, plat::Value()); // let the loop go
}

} // namespace
