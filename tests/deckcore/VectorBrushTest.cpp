// Vector brush objects: the thickness keeps the pad's shape and the strokes' place on the card, the
// renderer draws its bitmap only at scale 1, the bitmap goes to and comes back from its media, a
// stored bitmap of the wrong size is not drawn, and the touches' archive in the core's coder.
#include "DocumentTestSupport.h"
#include "RenderTestSupport.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/model/KXVectorBrushAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/pictures/KXGenericVectorBrushRenderLayer.h"
#include "deckcore/pictures/KXVectorBrushNodeUnit.h"
#include "deckcore/pictures/KXVectorBrushObject.h"
#include "deckcore/pictures/KXVectorBrushRenderer.h"
#include "deckcore/pictures/KXVectorBrushVisualization.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/coding/NSDictionary+EXValue.h"
#include "deckcore/util/coding/NSObject+EXValue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/CardRendering.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

using plat::Ref;

namespace {

// The colour goes in as a plain object reference, the form in which a settings dictionary can
// carry it next to strings and numbers.
plat::Value colorValue(double r, double g, double b)
{
    return plat::Value(plat::Ref<plat::Object>(plat::Color::createDeviceRGB(r, g, b)));
}

// The pad size is stored in its dictionary form, so tests read it back through extraSizeValue.
// "displayName" is there as the entry that the tool must not receive.
plat::Dictionary settings(plat::Size size)
{
    return plat::Dictionary { { "size", plat::Value(extraDictionaryWithSize(size)) },
        { "drawColor", colorValue(0.8, 0.2, 0.1) }, { "displayName", "Round" } };
}

// Touches whose bounds for a 4 × 4 pad start at the origin: (0, 0, 24, 14).
Ref<BTBrushTouchStorage> strokes()
{
    // With a 4 × 4 pad the outermost centres, (2, 2) and (22, 12), reach half a pad further: x
    // runs from 0 to 24 and y from 0 to 14. Tests rely on these numbers, so moving a touch here
    // changes the sizes they expect.
    auto storage = plat::make<BTBrushTouchStorage>();
    for (plat::Point p : { plat::Point(2, 2), plat::Point(12, 6), plat::Point(22, 12) }) {
        BTBrushTouch t;
        t.position = p;
        storage->addTouch(t);
    }
    // This touch deviates in size and opacity, so the pixel comparisons cover more than plain
    // dabs. It lies inside the area of the other three and leaves the bounds as they are.
    BTBrushTouch faint;
    faint.position = { 8, 10 };
    faint.sizeDeviation = { 0.5, 0 };
    faint.opacityDeviation = -0.5;
    storage->addTouch(faint);
    return storage;
}

// Pixels of a clear bitmap after `draw` ran with it as the current context under `transform`.
std::vector<uint32_t> pixelsDrawn(
    size_t w, size_t h, const plat::AffineTransform& transform, const std::function<void(plat::GraphicsContext*)>& draw)
{
    // Rows are exactly w * 4 bytes with no padding, which is what lets the pixels be copied below
    // as w * h consecutive words.
    Ref<plat::BitmapContext> context
        = plat::BitmapContext::create(nullptr, w, h, 8, w * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    {
        // The renderer is called without a context argument and draws into the current one, so
        // this context has to be current while `draw` runs. The block ends the scope before the
        // pixels are read.
        plat::CurrentGraphicsContextScope scope(context.get());
        context->concatCTM(transform);
        draw(context.get());
    }
    // Pending drawing has to reach the memory before it is copied. The copy also lets the pixels
    // outlive the context.
    context->flush();
    std::vector<uint32_t> words(w * h);
    std::memcpy(words.data(), context->data(), words.size() * 4);
    return words;
}

// Compares the four bytes of the pixels one by one and returns the largest gap: 0x80 against 0x7E
// in one channel gives 2, however many pixels agree.
int largestChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Bitmaps of different sizes start at 255, the largest possible gap, so they fail whatever
    // tolerance the caller allows.
    int worst = a.size() == b.size() ? 0 : 255;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
    return worst;
}

// Counts pixels whose top byte, taken as alpha, is not zero. That works because the bitmaps start
// out clear.
size_t paintedPixels(const std::vector<uint32_t>& pixels)
{
    return size_t(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) != 0; }));
}

// A tool that notes every input it is given.
class InputRecordingTool : public BTTool {
    QUOR_OBJECT(InputRecordingTool, BTTool)
public:
    // Key-value coding calls this for a key that the tool has no property for. The tests' keys all
    // land here, and their order is kept while the values are dropped.
    void setValueForUndefinedKey(const plat::Value&, const std::string& key) override { keys.push_back(key); }
    std::vector<std::string> keys;
};

// Overriding the factory method is enough to put the recording tool behind the unit's normal path
// for settings.
class InputRecordingUnit : public KXVectorDrawingNodeUnit {
    QUOR_OBJECT(InputRecordingUnit, KXVectorDrawingNodeUnit)
public:
    plat::Ref<BTTool> createNewTool() const override { return plat::make<InputRecordingTool>(); }
};

// Fixture for brush objects that need a document behind them. Changes under test go through act(),
// so that one undo() takes back one act().
class VectorBrush : public ::testing::Test {
protected:
    // Without grouping by event, an undo step begins and ends where act() says, not when an event
    // loop turns.
    void SetUp() override { document->undoManager()->setGroupsByEvent(false); }
    plat::UndoManager* undo() { return document->undoManager(); }

    // A brush object on a card of the document, placed by `transform`.
    Ref<KXVectorBrushObject> brushOnCard(
        plat::Size size, BTBrushTouchStorage* storage, const plat::AffineTransform& transform = { 1, 0, 0, 1, 50, 60 })
    {
        Ref<KXVectorBrushObject> object
            = KXVectorBrushObject::initWithToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
                settings(size), storage, transform, false);
        // The object needs a parent whose support is the document, because its changes are
        // recorded in that document's undo manager.
        auto card = KXNode::nodeWithChildren<KXUserObject>({ object });
        card->setSupport(document.get());
        // The returned reference holds the object alone; this list keeps its card alive until the
        // test ends.
        cards.push_back(card);
        // Whatever the setup recorded is dropped, so canUndo(), undo() and the action name speak
        // of the test's own changes.
        undo()->removeAllActions();
        return object;
    }
    static KXBrushMutableAttributes* brush(KXVectorBrushObject* object)
    {
        return plat::query<KXBrushMutableAttributes>(object->queryQuorInterface(KXBrushMutableAttributes::protocol()));
    }
    static plat::AffineTransform placement(KXVectorBrushObject* object)
    {
        return plat::objectCast<KXGeometryNodeUnit>(object->unitForRole(KXGeometryUnitRole))->affineTransform();
    }
    // Where the storage's touch `index` lies on the card.
    static plat::Point cardPlaceOfTouch(KXVectorBrushObject* object, uint64_t index)
    {
        // The touch is in the strokes' own space and the geometry's transform takes it to the
        // card. With the default placement, (22, 12) lands at (22 + 50, 12 + 60) = (72, 72).
        // Comparing this place before and after a change shows whether touches and geometry moved
        // by opposite amounts.
        const plat::Point p = object->brushUnit()->touchProvider()->positionOfTouchAtIndex(index);
        const plat::AffineTransform t = placement(object);
        return plat::Point(t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty);
    }
    void act(const std::function<void()>& change)
    {
        undo()->beginUndoGrouping();
        change();
        undo()->endUndoGrouping();
    }

    // Members are destroyed in reverse order, so the pool, declared first, goes last. Objects it
    // still holds outlive the cards and the document.
    plat::AutoreleasePool pool;
    Ref<KXDocument> document = plat::make<KXDocument>();
    std::vector<Ref<KXUserObject>> cards;
};

} // namespace

QUOR_DEFINE_CLASS(InputRecordingTool, "VectorBrushTestInputRecordingTool")
QUOR_DEFINE_CLASS(InputRecordingUnit, "VectorBrushTestInputRecordingUnit")

namespace {

TEST(VectorDrawingUnit, TheShownNameNeverReachesTheTool)
{
    // This test uses no fixture and therefore needs a pool of its own.
    plat::AutoreleasePool pool;
    auto unit = plat::make<InputRecordingUnit>();
    unit->setToolSettings(plat::Dictionary { { "displayName", "Round" }, { "size", 3 } });
    auto* tool = plat::objectCast<InputRecordingTool>(unit->tool());
    ASSERT_TRUE(tool);
    // The whole list is compared, so this also shows that "size" arrives once and not a second
    // time when the tool is made.
    EXPECT_EQ(tool->keys, std::vector<std::string> { "size" });
    // Single changes take another path than setToolSettings: the wrapper reports them to its
    // delegate, the unit, which passes them on. The name has to be held back there as well.
    unit->toolSettingsWrapper()->setSettingForKey(plat::Value("Square"), "displayName");
    unit->toolSettingsWrapper()->setSettingForKey(plat::Value(4), "hardness");
    EXPECT_EQ(std::count(tool->keys.begin(), tool->keys.end(), "displayName"), 0);
    EXPECT_EQ(std::count(tool->keys.begin(), tool->keys.end(), "hardness"), 1);
    // The unit is the delegate of the wrapper it holds, and only of that one.
    plat::Ref<BTToolSettingsSerialization> first(unit->toolSettingsWrapper());
    // `first` is a counted reference because the unit lets go of this wrapper two lines further
    // down, and its delegate is still read after that.
    EXPECT_EQ(first->delegate(), unit.get());
    auto second = plat::make<BTBrushToolSettingsSerialization>();
    unit->setToolSettingsWrapper(second.get());
    // The replaced wrapper must lose its delegate, or a later change to it would still reach the
    // unit.
    EXPECT_EQ(first->delegate(), nullptr);
    EXPECT_EQ(second->delegate(), unit.get());
}

TEST_F(VectorBrush, ANewObjectHasTheStrokesBoundsAsItsSize)
{
    auto object = brushOnCard({ 4, 4 }, strokes().get());
    EXPECT_EQ(object->size(), plat::Size(24, 14));
    EXPECT_EQ(brush(object.get())->brushThickness(), 4);
    // The tool takes the settings under its own names, without the shown name.
    BTBrushTool* tool = object->brushUnit()->brushTool();
    ASSERT_TRUE(tool->color());
    EXPECT_EQ(tool->color()->components()[0], 0.8);
    EXPECT_EQ(tool->userPatternPhase(), plat::Point(2, 2));

    // The object answers its size itself: the geometry reads it there.
    auto* geometry = plat::query<KXGeometryAttributes>(object->queryQuorInterface(KXGeometryAttributes::protocol()));
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->size(), plat::Size(24, 14));
    auto* resizing = plat::query<KXResizingBehaviorAttributes>(
        object->queryQuorInterface(KXStandaloneResizingBehaviorAttributes::protocol()));
    ASSERT_TRUE(resizing);
    // The width follows from the strokes and the pad, so it is not something to be dragged.
    EXPECT_FALSE(resizing->canResizeHorizontally());

    // A unit without settings or touches answers an empty rectangle; callers need not check for
    // strokes first.
    auto bare = plat::make<KXVectorBrushNodeUnit>();
    EXPECT_EQ(bare->toolBoundingRect(), plat::Rect());
}

TEST_F(VectorBrush, ThicknessKeepsThePadShapeAndTheStrokesPlaceOnTheCard)
{
    // A pad without width becomes round.
    auto flat = brushOnCard({ 0, 6 }, strokes().get());
    // A pad of 0 × 6 has no usable ratio of height to width, so the new thickness serves for both
    // sides: 5 × 5.
    act([&] { brush(flat.get())->setBrushThickness(5); });
    EXPECT_EQ(extraSizeValue(flat->brushUnit()->toolSettingsWrapper()->settingForKey("size")), plat::Size(5, 5));

    // A 4 × 2 pad keeps its aspect; the touches move to the origin and the geometry the other
    // way, turned as the object is.
    auto object = brushOnCard({ 4, 2 }, strokes().get(), { 0, 1, -1, 0, 50, 60 });
    // The transform is a quarter turn, x' = 50 - y and y' = 60 + x, which takes (22, 12) to (38,
    // 82). A turned object shows an error that an unturned one hides: a shift applied along the
    // card's axes instead of the object's.
    const plat::Point before = cardPlaceOfTouch(object.get(), 2);
    act([&] { brush(object.get())->setBrushThickness(8); });
    EXPECT_EQ(extraSizeValue(object->brushUnit()->toolSettingsWrapper()->settingForKey("size")), plat::Size(8, 4));
    // Half of the new pad is 4 × 2, so the strokes as given would begin at x = 2 - 4 = -2. The
    // touches are moved to bring that edge back to 0, and the geometry makes up for it.
    EXPECT_EQ(object->brushUnit()->toolBoundingRect().origin, plat::Point());
    // From -2 to 22 + 4 = 26 is 28 wide, and from 2 - 2 = 0 to 12 + 2 = 14 is 14 high.
    EXPECT_EQ(object->size(), plat::Size(28, 14));
    const plat::Point after = cardPlaceOfTouch(object.get(), 2);
    // The place is recomputed from moved touches and a moved transform, so it may differ by
    // floating-point rounding.
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);
    EXPECT_EQ(undo()->undoActionName(), "ChangeBrushThickness");

    undo()->undo();
    EXPECT_EQ(brush(object.get())->brushThickness(), 4);
    // Undo and redo keep the strokes where they were too (the touches' move is part of the step).
    const plat::Point undone = cardPlaceOfTouch(object.get(), 2);
    EXPECT_NEAR(undone.x, before.x, 1e-9);
    EXPECT_NEAR(undone.y, before.y, 1e-9);
    undo()->redo();
    EXPECT_EQ(brush(object.get())->brushThickness(), 8);
    const plat::Point redone = cardPlaceOfTouch(object.get(), 2);
    EXPECT_NEAR(redone.x, before.x, 1e-9);
    EXPECT_NEAR(redone.y, before.y, 1e-9);
}

TEST_F(VectorBrush, ColourSettingsAreUndoneOneByOne)
{
    auto object = brushOnCard({ 4, 4 }, strokes().get());
    KXBrushMutableAttributes* attributes = brush(object.get());
    act([&] { attributes->setBrushColor(plat::Color::createDeviceRGB(0, 0, 1).get()); });
    EXPECT_EQ(undo()->undoActionName(), "ChangeBrushColor");
    EXPECT_EQ(attributes->brushColor()->components()[2], 1);
    // Setting the colour writes a second entry, "padding", in the same step. It is true for a
    // plain colour.
    EXPECT_EQ(object->brushUnit()->toolSettingsWrapper()->settingForKey("padding"), plat::Value(true));
    // The tool is checked as well as the attributes, because it holds its own colour and has to
    // follow the wrapper on both change and undo.
    EXPECT_EQ(object->brushUnit()->brushTool()->color()->components()[2], 1);
    undo()->undo();
    EXPECT_EQ(attributes->brushColor()->components()[0], 0.8);
    EXPECT_EQ(object->brushUnit()->brushTool()->color()->components()[0], 0.8);

    // A pattern colour is painted without padding.
    auto pattern
        = plat::Color::createWithPattern(plat::ColorSpace::createPattern(nullptr), nullptr, std::vector<double> { 1 });
    // The platform may return no pattern colour for these arguments; this part is then passed
    // over.
    if (pattern) {
        act([&] { attributes->setBrushColor(pattern.get()); });
        EXPECT_EQ(object->brushUnit()->toolSettingsWrapper()->settingForKey("padding"), plat::Value(false));
    }

    // Replacing all settings is one step that puts the whole dictionary back.
    act([&] { object->brushUnit()->toolSettingsWrapper()->setSettings(settings({ 9, 9 })); });
    // The replacement made the pad 9 × 9. One undo has to bring back thickness 4, and so the
    // earlier dictionary.
    EXPECT_EQ(undo()->undoActionName(), "ChangeBrushSettings");
    undo()->undo();
    EXPECT_EQ(brush(object.get())->brushThickness(), 4);
}

TEST_F(VectorBrush, TheKindNameAndOpacityAreStoredExceptInAStyle)
{
    auto object = brushOnCard({ 4, 4 }, strokes().get());
    auto* data = plat::objectCast<KXVectorBrushData>(object->nodeData());
    ASSERT_TRUE(data);
    data->setObjectKindName("Brush Stroke");
    EXPECT_EQ(object->nonLocalizedObjectKindKey(), "Brush Stroke");
    auto has = [](const std::vector<std::string>& keys, const char* key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    const std::vector<std::string> stored
        = data->keysForExtraStoringWithCodingContext(EXCodingContext::defaultCodingContext());
    EXPECT_TRUE(has(stored, "objectKindName"));
    EXPECT_TRUE(has(stored, "opacity"));
    // The same data is asked again under the style operation. Kind name and opacity belong to the
    // single object, so neither key may appear in a style's list.
    auto style = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    const std::vector<std::string> styled = data->keysForExtraStoringWithCodingContext(style.get());
    EXPECT_FALSE(has(styled, "objectKindName"));
    EXPECT_FALSE(has(styled, "opacity"));
    EXPECT_EQ(extraValueForKey(data, "objectKindName"), plat::Value("Brush Stroke"));
}

TEST_F(VectorBrush, OpacityWithinTheToleranceChangesNothing)
{
    auto object = brushOnCard({ 4, 4 }, strokes().get());
    act([&] { object->setQuorOpacity(0.5f); });
    EXPECT_EQ(undo()->undoActionName(), "Change Opacity");
    // The stack is emptied so that canUndo() answers for the next call alone.
    undo()->removeAllActions();
    // The new value is 0.00002 away from the old one. It is set outside act(), since an opened
    // group could itself count as something to undo.
    object->setQuorOpacity(0.50002f);
    EXPECT_FALSE(undo()->canUndo());
    // The old value stays exactly as it was; a change within the tolerance is dropped, not stored
    // silently.
    EXPECT_EQ(object->quorOpacity(), 0.5f);
}

TEST_F(VectorBrush, TheBitmapIsDrawnOnlyAtScaleOne)
{
    auto object = brushOnCard({ 4, 4 }, strokes().get());
    KXVectorBrushNodeUnit* unit = object->brushUnit();
    BTBrushTool* tool = unit->brushTool();
    KXVectorBrushRenderer* renderer = unit->brushRenderer();
    // The renderer gets no region and takes the scale from the current context's transform. The
    // tool's drawCount() then tells whether the touches were replayed or the bitmap was used.
    auto draw = [&](double scale) {
        return pixelsDrawn(
            64, 64, { scale, 0, 0, scale, 0, 0 }, [&](plat::GraphicsContext*) { renderer->drawInRegion(nullptr); });
    };
    const std::vector<uint32_t> cached = draw(1);
    EXPECT_EQ(tool->drawCount(), 1u); // the bitmap was made once
    ASSERT_TRUE(renderer->cacheImage());
    EXPECT_EQ(renderer->cacheImage()->width(), 24u);
    EXPECT_EQ(renderer->cacheImage()->bytesPerRow() % 16, 0u);

    // The renderer treats a scale off by 0.0003 as 1, so rounding in a transform does not cost a
    // replay. A scale off by 0.001 no longer passes.
    const struct {
        double scale;
        bool replays;
    } cases[] = { { 1.0003, false }, { 0.9997, false }, { 1.001, true }, { 2, true } };
    for (const auto& c : cases) {
        // The counter keeps running through the cases, so the difference is what matters.
        const uint64_t draws = tool->drawCount();
        draw(c.scale);
        EXPECT_EQ(tool->drawCount() - draws, c.replays ? 1u : 0u) << c.scale;
    }

    // The bitmap shows exactly what replaying draws.
    const std::vector<uint32_t> replayed = pixelsDrawn(64, 64, {}, [&](plat::GraphicsContext* context) {
        tool->drawWithTouchProviderInContextWithBounds(unit->touchProvider(), context, unit->toolBoundingRect());
    });
    // Two blank bitmaps would also match, so the replay must first be shown to have painted
    // something.
    EXPECT_GT(paintedPixels(replayed), 50u);
    // One step per channel is allowed for rounding, as the dabs pass through an extra bitmap on
    // their way.
    EXPECT_LE(largestChannelDifference(cached, replayed), 1);

    // A setting change drops the bitmap.
    act([&] { brush(object.get())->setBrushColor(plat::Color::createDeviceRGB(0, 1, 0).get()); });
    // The count is taken after the colour change, so the one further draw is the one that makes
    // the new bitmap.
    const uint64_t draws = tool->drawCount();
    draw(1);
    EXPECT_EQ(tool->drawCount(), draws + 1);
}

TEST_F(VectorBrush, BoundsBeyondTheBitmapLimitReplayAtScaleOne)
{
    auto storage = strokes();
    BTBrushTouch far;
    // With half a pad on either end the strokes are now 40002 wide, beyond the 32768 that a bitmap
    // side may have.
    far.position = { 40000, 2 };
    storage->addTouch(far);
    auto object = brushOnCard({ 4, 4 }, storage.get());
    KXVectorBrushRenderer* renderer = object->brushUnit()->brushRenderer();
    EXPECT_FALSE(renderer->cacheImage());
    const uint64_t draws = object->brushUnit()->brushTool()->drawCount();
    const std::vector<uint32_t> pixels
        = pixelsDrawn(32, 32, {}, [&](plat::GraphicsContext*) { renderer->drawInRegion(nullptr); });
    // Even at scale 1 the renderer falls back to the touches when there is no bitmap.
    EXPECT_EQ(object->brushUnit()->brushTool()->drawCount(), draws + 1);
    EXPECT_GT(paintedPixels(pixels), 0u);
    // Without a bitmap there is no media to store, and callers have to expect a null UID.
    EXPECT_FALSE(object->brushUnit()->rendererCacheImageUID());

    // An empty side, a side one above the limit and a side that is not a number all give the empty
    // size, which means no bitmap.
    for (plat::Rect bounds : { plat::Rect(0, 0, 0, 10), plat::Rect(0, 0, 32769, 1), plat::Rect(0, 0, NAN, 1) })
        EXPECT_EQ(KXVectorBrushRenderer::cacheBitmapSizeForBounds(bounds), plat::Size());
    // Sides are rounded up to whole pixels: 32767.5 becomes 32768, just within the limit, and 0.2
    // becomes 1.
    EXPECT_EQ(KXVectorBrushRenderer::cacheBitmapSizeForBounds({ 0, 0, 32767.5, 0.2 }), plat::Size(32768, 1));
}

TEST_F(VectorBrush, StoredObjectsDrawTheirStoredBitmapWithoutReplaying)
{
    auto object = brushOnCard({ 4, 4 }, strokes().get());
    const std::vector<uint32_t> drawn = pixelsDrawn(
        32, 32, {}, [&](plat::GraphicsContext*) { object->brushUnit()->brushRenderer()->drawInRegion(nullptr); });
    // Asking for the UID is what turns the renderer's bitmap into media.
    KXUID* uid = object->brushUnit()->rendererCacheImageUID();
    ASSERT_TRUE(uid);
    EXPECT_EQ(object->brushUnit()->rendererCacheMedia()->mediaName(), "brushImage");
    // Asking again without a change keeps the media.
    EXPECT_EQ(object->brushUnit()->rendererCacheImageUID(), uid);

    // The unit as the document stores it, in a new object.
    const plat::Value stored = extraDictionaryRepresentation(object->brushUnit());
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_EQ(stored.asDictionary().keys().size(), 5u); // class, UID, wrapper, touches, bitmap
    Ref<KXVectorBrushNodeUnit> loadedUnit = objectWithExtraDictionary<KXVectorBrushNodeUnit>(stored);
    ASSERT_TRUE(loadedUnit);
    Ref<KXVectorBrushObject> loaded = KXUserObject::defaultObject<KXVectorBrushObject>();
    // The default object comes with its own parts; the loaded unit is put in the brush role so
    // that the object draws and measures by it.
    loaded->injectUnitForRole(loadedUnit.get(), KXVectorBrushRole);
    KXVectorBrushNodeUnit* unit = loaded->brushUnit();
    ASSERT_EQ(unit, loadedUnit.get());
    EXPECT_EQ(unit->touchProvider()->numberOfTouches(), 4u);
    // The object was not given a size: it works it out from the loaded touches and pad.
    EXPECT_EQ(loaded->size(), plat::Size(24, 14));
    EXPECT_TRUE(unit->rendererCacheImageUID()->isEqual(uid));
    const std::vector<uint32_t> again
        = pixelsDrawn(32, 32, {}, [&](plat::GraphicsContext*) { unit->brushRenderer()->drawInRegion(nullptr); });
    // The new unit's tool has never drawn, so the pixels compared next can come from nowhere but
    // the stored bitmap.
    EXPECT_EQ(unit->brushTool()->drawCount(), 0u);
    EXPECT_LE(largestChannelDifference(drawn, again), 1);
}

TEST_F(VectorBrush, AStoredBitmapOfAnotherSizeIsDrawnAgainFromTheTouches)
{
    auto object = brushOnCard({ 4, 4 }, strokes().get());
    KXVectorBrushNodeUnit* unit = object->brushUnit();
    // One blue pixel stands where strokes of 24 × 14 are expected. The strokes are reddish, so a
    // stretched blue picture could not pass the comparison below.
    Ref<plat::BitmapContext> tiny
        = plat::BitmapContext::create(nullptr, 1, 1, 8, 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    tiny->setFillColorWithColor(plat::Color::createDeviceRGB(0, 0, 1).get());
    tiny->fillRect(plat::Rect(0, 0, 1, 1));
    Ref<KXNewMedia> media = KXNewMedia::initWithDataNameType(
        tiny->createImage()->encode(plat::ImageFileType::PNG), std::string("brushImage"), "png");
    unit->setRendererCacheImageUID(media->mediaUID());

    const uint64_t draws = unit->brushTool()->drawCount();
    const std::vector<uint32_t> drawn
        = pixelsDrawn(32, 32, {}, [&](plat::GraphicsContext*) { unit->brushRenderer()->drawInRegion(nullptr); });
    // The wrong size is noticed when drawing, and one replay from the touches takes the picture's
    // place.
    EXPECT_EQ(unit->brushTool()->drawCount(), draws + 1);
    const std::vector<uint32_t> replayed = pixelsDrawn(32, 32, {}, [&](plat::GraphicsContext* context) {
        unit->brushTool()->drawWithTouchProviderInContextWithBounds(
            unit->touchProvider(), context, unit->toolBoundingRect());
    });
    EXPECT_LE(largestChannelDifference(drawn, replayed), 1);
    // Storing makes a picture of the right size again.
    EXPECT_FALSE(unit->rendererCacheImageUID()->isEqual(media->mediaUID()));
}

TEST_F(VectorBrush, TouchesArchiveThroughTheCoreCoder)
{
    // An archive without touches is the header alone: 8 bytes of version and 8 of count, all zero.
    EXPECT_EQ(KXVectorBrushNodeUnit::archiveOfTouchStorage(plat::make<BTBrushTouchStorage>().get()).view(),
        std::string(16, '\0'));
    auto object = brushOnCard({ 4, 4 }, strokes().get());
    KXVectorBrushNodeUnit* unit = object->brushUnit();
    const plat::Data archive = unit->touchStorageData();
    // Version, count 4 (little-endian), then x = 2.0 (big-endian).
    const std::string head("\0\0\0\0\0\0\0\0\4\0\0\0\0\0\0\0\x40\0\0\0\0\0\0\0", 24);
    // `head` is built with an explicit length, since a string made from the literal alone would
    // end at its first zero byte.
    EXPECT_EQ(archive.view().substr(0, 24), head);
    // The header takes 16 bytes and a touch 88, which makes 368 for four touches.
    EXPECT_EQ(archive.size(), 4u * 88 + 16);

    // Data that cannot be read keeps the touches.
    BTBrushTouchStorage* kept = unit->touchProvider();
    // The three cases are no data, half a header, and a header that promises four touches followed
    // by 84 of the first one's 88 bytes.
    for (const std::string& bad : { std::string(), std::string(8, '\0'), std::string(archive.view().substr(0, 100)) }) {
        unit->setTouchStorageData(plat::Data(bad.data(), bad.size()));
        // The pointer itself is compared: unreadable data must leave the very same storage in
        // place, not an equal or empty one.
        EXPECT_EQ(unit->touchProvider(), kept);
    }
    unit->setTouchStorageData(archive);
    // A readable archive brings in a new storage object, so a pointer from touchProvider() has to
    // be fetched again after it.
    EXPECT_NE(unit->touchProvider(), kept);
    EXPECT_EQ(unit->touchProvider()->numberOfTouches(), 4u);
}

TEST_F(VectorBrush, VisualizationsDrawTheStrokesUprightInTheObject)
{
    auto object = brushOnCard({ 4, 4 }, strokes().get());
    EXPECT_TRUE(
        plat::objectCast<KXVectorBrushVisualization>(object->queryQuorInterface(KXPlayerVisualization::protocol())));
    EXPECT_TRUE(plat::objectCast<KXHitTestingVectorBrushVisualization>(
        object->queryQuorInterface(KXEditorHitTestingVisualization::protocol())));
    Ref<KXGenericVectorBrushRenderLayer> layer = KXGenericVectorBrushRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->calculateBoundingRegion()->boundingRect(), plat::Rect(0, 0, 24, 14));
    // In the object's flipped space, the layer turns the touches' space upright within the
    // bounds: the touch at (22, 12) near the top of the bounds is drawn near its top.
    const std::vector<uint32_t> pixels = pixelsDrawn(24, 14, { 1, 0, 0, -1, 0, 14 },
        [&](plat::GraphicsContext*) { layer->predrawRegionWithDelegate(nullptr, nullptr); });
    // Rows in memory run from the top down, so y is counted from the top edge here.
    auto at = [&](int x, int yDown) { return pixels[size_t(yDown) * 24 + size_t(x)] >> 24; };
    // The touch at y = 12 lies 14 - 12 = 2 below the top, and the one at y = 2 lies 12 below it.
    // The two places that must stay empty, (22, 11) and (2, 2), are where the dabs would fall if
    // drawn upside down.
    EXPECT_NE(at(22, 2), 0u);
    EXPECT_EQ(at(22, 11), 0u);
    EXPECT_NE(at(2, 12), 0u);
    EXPECT_EQ(at(2, 2), 0u);
}

class VectorBrushOnCard : public documenttest::DocumentTestBase {
protected:
    RenderTestScreen screen;
};

// The card as the player draws it: the dabs at their place, from the bitmap at scale 1 and
// replayed at scale 2.
TEST_F(VectorBrushOnCard, TheCardShowsTheDabsWhereTheObjectIsAtEveryScale)
{
    plat::AutoreleasePool pool;
    auto document = documenttest::makeDocument<KXDocumentStoring>();
    KXStack* stack = document->stack();
    stack->setQuorCardSize({ 120, 80 });
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    ASSERT_TRUE(card);
    Ref<KXVectorBrushObject> object
        = KXVectorBrushObject::initWithToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
            settings({ 4, 4 }), strokes().get(), { 1, 0, 0, 1, 30, 20 }, false);
    KXVectorBrushNodeUnit* unit = object->brushUnit();
    BTBrushTool* tool = unit->brushTool();

    for (double scale : { 1.0, 2.0 }) {
        // Names the scale in a failure message, since both rounds share the same checks.
        SCOPED_TRACE(scale);
        // What the card shows without the object, with the dabs drawn over it directly (the
        // bitmap's user space is the card's, scaled).
        Ref<plat::BitmapContext> expected = testsupport::CardRendering(card).draw(nullptr, scale);
        ASSERT_TRUE(expected);
        {
            plat::CurrentGraphicsContextScope scope(expected.get());
            expected->saveGState();
            // The transform added last acts on the points first: the strokes are turned over
            // within their bounds, then placed on the card. Swapping the two calls would mirror
            // the placement too.
            expected->concatCTM(
                plat::objectCast<KXGeometryNodeUnit>(object->unitForRole(KXGeometryUnitRole))->affineTransform());
            const plat::Rect bounds = unit->toolBoundingRect();
            // This maps y to 2 * origin + height - y, so with bounds from 0 to 14 the touch at y =
            // 12 goes to 2 and the bounds stay where they are.
            expected->concatCTM({ 1, 0, 0, -1, 0, 2 * bounds.origin.y + bounds.size.height });
            tool->drawWithTouchProviderInContextWithBounds(unit->touchProvider(), expected.get(), bounds);
            expected->restoreGState();
        }
        expected->flush();

        // The object joins the card after the expected picture is finished and leaves it again
        // below, so the next scale also starts from a card without it.
        card->addChild(object.get());
        // Making the expected picture used the same tool, so the count has to be read after that.
        const uint64_t draws = tool->drawCount();
        Ref<plat::BitmapContext> drawn = testsupport::CardRendering(card).draw(nullptr, scale);
        card->removeChild(object.get());
        ASSERT_TRUE(drawn);
        EXPECT_LE(testsupport::largestDifference(drawn.get(), expected.get()), 2);
        // Unscaled, the only replay is the one that makes the bitmap.
        EXPECT_EQ(tool->drawCount() - draws, 1u);
    }
}

} // namespace
