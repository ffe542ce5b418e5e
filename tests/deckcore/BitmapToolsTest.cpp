// Painting on a card: the stored tool settings turned into a tool's inputs, brush previews, and a
// Paintkit tool at work on the card's painted background through its canvas layer, with its
// strokes undone in the document's undo manager and Paste reaching a selection tool.
#include "../paintkit/PaintToolTestSupport.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/editor/KXBaseBitmapTool.h"
#include "deckcore/editor/KXBaseBitmapToolCanvasLayer.h"
#include "deckcore/editor/KXBrushTouchesStorage.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXEditableImageNodeUnit.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/BTToolSettingsSerialization.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTCGImageObject.h"
#include "paintkit/core/BTPointer.h"
#include "paintkit/paint/BTBrushTool.h"
#include "paintkit/paint/BTPaintToolSupport.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Pasteboard.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using plat::Value;

namespace {

// Makes a settings object of the wanted class. The class T decides which input names and
// conversions the same stored dictionary gets.
template <class T> plat::Ref<T> settingsWith(plat::Dictionary settings)
{
    auto serialization = plat::make<T>();
    serialization->setSettings(std::move(settings));
    return serialization;
}

plat::Ref<plat::Color> red() { return plat::Color::createDeviceRGB(1, 0, 0, 1); }

// MARK: Settings

TEST(ToolSettings, EachClassMapsTheStoredKeysToItsToolsInputs)
{
    using Key = std::optional<std::string>;
    // An empty optional means that the class has no input for the stored key, so the setting is
    // dropped rather than passed on under its old name.
    const Key none;
    struct Row {
        const char* stored;
        Key base, brush, eraser, fill, shape, buttonShape;
    };
    // One row per stored key, one column per class. "drawColor" shows why the class matters: it is
    // "color" for a brush but "fillColor" for a fill. An ending such as "-kxpathUID" is cut before
    // the name is looked up, except in the shape classes, where only the bare "path" has an input.
    // The button shape class takes just "selectionTolerance", as "tolerance".
    const std::vector<Row> rows {
        { "drawColor", "strokeColor", "color", "strokeColor", "fillColor", none, none },
        { "eraserColor", "alternateStrokeColor", "alternateColor", "color", "alternateFillColor", none, none },
        { "path", "shapePrototypePath", "shapePrototypePath", "shapePrototypePath", "shapePrototypePath",
            "selectionShapePrototypePath", none },
        { "path-kxpathUID", "shapePrototypePath", "shapePrototypePath", "shapePrototypePath", "shapePrototypePath",
            none, none },
        { "colorizationMask-imageUID", "colorizationImage", "colorizationImage", "colorizationImage",
            "colorizationImage", none, none },
        { "imageFileName", "image", "image", "image", "image", none, none },
        { "shadowMask-dataUID", "shadowMask", "shadowMask", "shadowMask", "shadowMask", none, none },
        { "strokeWidth", "lineWidth", "lineWidth", "lineWidth", "lineWidth", none, none },
        { "eraserSize", "size", "size", "size", "size", none, none },
        { "dynamicStrokeWidthAdjustmentFactor", "shapeLineCount", "shapeLineCount", "shapeLineCount", "shapeLineCount",
            none, none },
        { "tolerance", "tolerance", "tolerance", "tolerance", "selectionTolerance", none, none },
        { "selectionTolerance", "selectionTolerance", "selectionTolerance", "selectionTolerance", "selectionTolerance",
            none, "tolerance" },
        { "centeringOption", "centeringOption", "centeringOption", "centeringOption", "centeringOption",
            "centeringOption", none },
        { "info", none, none, none, none, none, none },
        { "opacity", "opacity", "opacity", "opacity", "opacity", none, none },
    };
    auto base = plat::make<BTToolSettingsSerialization>();
    auto brush = plat::make<BTBrushToolSettingsSerialization>();
    auto eraser = plat::make<BTEraserToolSettingsSerialization>();
    auto fill = plat::make<BTFillToolSettingsSerialization>();
    auto shape = plat::make<BTShapeCreationToolSettingsSerialization>();
    auto buttonShape = plat::make<BTButtonShapeCreationToolSettingsSerialization>();
    for (const Row& row : rows) {
        // Names the stored key in a failure message, since the six checks look alike for each row.
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(base->inputKeyForKey(row.stored), row.base);
        EXPECT_EQ(brush->inputKeyForKey(row.stored), row.brush);
        EXPECT_EQ(eraser->inputKeyForKey(row.stored), row.eraser);
        EXPECT_EQ(fill->inputKeyForKey(row.stored), row.fill);
        EXPECT_EQ(shape->inputKeyForKey(row.stored), row.shape);
        EXPECT_EQ(buttonShape->inputKeyForKey(row.stored), row.buttonShape);
    }
}

// A picture and a path registered as media items for one test.
struct RegisteredMedia {
    // Owns both items for as long as they are registered. Tests refer to them by the UID text, as
    // stored settings do.
    plat::Ref<KXNewMedia> picture, path;
    RegisteredMedia()
    {
        auto image = plat::PlatformImage::create({ 6, 4 });
        // EXPECT and not ASSERT, because a fatal assertion returns from its function, which
        // GoogleTest does not allow in a constructor.
        EXPECT_TRUE(image->lockFocus());
        // The fill goes to whatever context is current, so it has to stand between lockFocus and
        // unlockFocus to land in this image.
        plat::currentGraphicsContext()->setFillColorWithColor(red().get());
        plat::currentGraphicsContext()->fillRect({ 0, 0, 6, 4 });
        image->unlockFocus();
        picture = KXNewMedia::mediaWithImage(image.get());
        KXNewMediaAccessor::sharedMediaAccessor()->registerMedia(picture.get());
        auto bezier = plat::make<plat::BezierPath>();
        bezier->moveToPoint({ 0, 0 });
        bezier->lineToPoint({ 10, 0 });
        bezier->lineToPoint({ 10, 5 });
        bezier->closePath();
        // The path is stored in its binary form under the type "kxpath", which the
        // "path-kxpathUID" setting later turns back into a path.
        path = KXNewMedia::initWithDataNameType(quorDataForBinaryStoring(*bezier), "triangle", "kxpath");
        KXNewMediaAccessor::sharedMediaAccessor()->registerMedia(path.get());
    }
    ~RegisteredMedia()
    {
        // The accessor is shared by the whole process, so items left registered would still be
        // found by later tests.
        KXNewMediaAccessor::sharedMediaAccessor()->unregisterMedia(picture.get());
        KXNewMediaAccessor::sharedMediaAccessor()->unregisterMedia(path.get());
    }
    static std::string text(KXNewMedia* media) { return media->mediaUID()->stringValue(); }
};

TEST(ToolSettings, MediaReferencesBecomePicturesPathsAndDataAndTheMediaIsKept)
{
    plat::AutoreleasePool pool;
    RegisteredMedia media;
    // The ending of a key picks the conversion: a picture, a path or raw bytes. The mask refers to
    // the path's item on purpose, since "-dataUID" hands over the item's bytes without regard to
    // their type.
    auto brush = settingsWith<BTBrushToolSettingsSerialization>({
        { "colorizationMask-imageUID", Value(RegisteredMedia::text(media.picture.get())) },
        { "path-kxpathUID", Value(RegisteredMedia::text(media.path.get())) },
        { "mask-dataUID", Value(RegisteredMedia::text(media.path.get())) },
    });
    const plat::Dictionary inputs = *brush->toolInputs();
    auto* colorization = inputs["colorizationImage"].isObject()
        ? dynamic_cast<BTCGImage*>(inputs["colorizationImage"].asObject())
        : nullptr;
    ASSERT_TRUE(colorization);
    // The size matches the 6 by 4 picture drawn by RegisteredMedia, which shows that the UID led
    // to the right item.
    EXPECT_EQ(colorization->imageSize(), plat::Size(6, 4));
    ASSERT_TRUE(inputs["shapePrototypePath"].isObject());
    EXPECT_TRUE(plat::objectCast<plat::Path>(inputs["shapePrototypePath"].asObject()));
    EXPECT_EQ(inputs["mask"].asData(), *media.path->mediaData());
    // Three references give three entries, although only two different items are involved: the
    // path item counts once for its path and once for the mask.
    ASSERT_EQ(brush->medias().size(), 3u);
    EXPECT_EQ(brush->medias()[0].get(), media.picture.get());

    // The shape-creation class cuts no ending: a path media reference is no input there, while a
    // Bezier path under "path" is its selection shape.
    auto bezier = plat::make<plat::BezierPath>();
    bezier->appendBezierPathWithRect({ 0, 0, 5, 5 });
    auto shape = settingsWith<BTShapeCreationToolSettingsSerialization>({
        { "path-kxpathUID", Value(RegisteredMedia::text(media.path.get())) },
        { "path", Value(plat::Ref<plat::Object>(bezier)) },
    });
    const plat::Dictionary shapeInputs = *shape->toolInputs();
    // Two settings go in and one input comes out, so the media reference has not slipped through
    // under some other name.
    EXPECT_EQ(shapeInputs.size(), 1u);
    ASSERT_TRUE(shapeInputs["selectionShapePrototypePath"].isObject());
    EXPECT_TRUE(plat::objectCast<plat::Path>(shapeInputs["selectionShapePrototypePath"].asObject()));
}

TEST(ToolSettings, TheDrawingColourReachesEachToolAsAnExtendedColour)
{
    plat::AutoreleasePool pool;
    const plat::Dictionary stored { { "drawColor", Value(plat::Ref<plat::Object>(red())) },
        { "shadowColor", Value(plat::Ref<plat::Object>(red())) } };
    // One stored colour, three classes, and the input name under which each hands it on.
    const std::vector<std::pair<plat::Ref<BTToolSettingsSerialization>, const char*>> classes {
        { plat::make<BTToolSettingsSerialization>(), "strokeColor" },
        { plat::make<BTBrushToolSettingsSerialization>(), "color" },
        { plat::make<BTFillToolSettingsSerialization>(), "fillColor" },
    };
    for (const auto& [serialization, key] : classes) {
        SCOPED_TRACE(key);
        serialization->setSettings(stored);
        const Value input = serialization->toolInputForKey(key);
        ASSERT_TRUE(input.isObject());
        // The drawing colour arrives wrapped in a BTPointer, because an extended colour is a plain
        // C reference and not an object. Code that expects a plat::Color under this key would get
        // null from its cast.
        auto* pointer = plat::objectCast<BTPointer>(input.asObject());
        ASSERT_TRUE(pointer && pointer->pointer());
        // Any other colour is a plain graphics colour.
        const Value shadow = serialization->toolInputForKey("shadowColor");
        EXPECT_TRUE(shadow.isObject() && plat::objectCast<plat::Color>(shadow.asObject()));
    }
    // The brush takes the settings as they come out.
    auto brush = plat::make<BTBrushTool>();
    // Defaults go in first and the converted settings on top, so inputs missing from the settings
    // still have a value.
    brush->setDefaults();
    auto settings
        = settingsWith<BTBrushToolSettingsSerialization>({ { "drawColor", Value(plat::Ref<plat::Object>(red())) },
            { "size", Value("{9, 9}") }, { "opacity", Value(1.0) } });
    brush->setInputs(Value(*settings->toolInputs()));
    // The size is stored as the text "{9, 9}" and has to reach the tool as a real size.
    EXPECT_EQ(brush->size(), plat::Size(9, 9));
    ASSERT_TRUE(brush->extendedColor());
    // A Create function hands over ownership, so the colour is released after the comparison.
    CGEColorRef expected = CGEColorCreateWithCGColor(red().get());
    EXPECT_TRUE(BTPaintColorsAreEqual(brush->extendedColor(), expected));
    CGEColorRelease(expected);
}

TEST(ToolSettings, OscillationsPackFloatsAndOverlaysConvertEntryByEntry)
{
    plat::AutoreleasePool pool;
    RegisteredMedia media;
    // Oscillations are stored as arrays of numbers, whole or fractional, and the tool takes them
    // as packed bytes. The second overlay names a UID that is not registered.
    auto brush = settingsWith<BTBrushToolSettingsSerialization>({
        { "colorHSVAOscillation", Value(plat::Array { Value(0.5), Value(1), Value(-2), Value(0.25) }) },
        { "shadowColorNativeOscillation", Value(plat::Array {}) },
        { "overlays",
            Value(plat::Array {
                Value(plat::Dictionary { { "drawColor", Value(plat::Ref<plat::Object>(red())) },
                    { "image-imageUID", Value(RegisteredMedia::text(media.picture.get())) } }),
                Value(plat::Dictionary {
                    { "image-imageUID", Value("8B1E6A52-0000-4000-8000-000000000001") }, { "opacity", Value(0.5) } }),
            }) },
    });
    const plat::Data packed = brush->toolInputForKey("colorHSVAOscillation").asData();
    // Four floats of 4 bytes each make 16. The size is asserted first because the memcpy below
    // reads that many bytes.
    ASSERT_EQ(packed.size(), 16u);
    std::array<float, 4> floats;
    std::memcpy(floats.data(), packed.bytes(), 16);
    EXPECT_EQ(floats, (std::array<float, 4> { 0.5f, 1.0f, -2.0f, 0.25f }));
    // An empty array packs to no bytes at all; it is not padded to four zeros.
    EXPECT_EQ(brush->toolInputForKey("shadowColorNativeOscillation").asData().size(), 0u);

    const plat::Array overlays = brush->toolInputForKey("overlays").asArray();
    ASSERT_EQ(overlays.size(), 2u);
    const plat::Dictionary& first = overlays[0].asDictionary();
    // Entries go through the same renaming as the outer settings, so "drawColor" inside an overlay
    // also becomes the brush's "color", wrapped in the same way.
    EXPECT_TRUE(first["color"].isObject() && plat::objectCast<BTPointer>(first["color"].asObject()));
    EXPECT_TRUE(first["image"].isObject() && dynamic_cast<BTCGImage*>(first["image"].asObject()));
    // An unknown media item leaves its key out; the rest of the entry stays.
    const plat::Dictionary& second = overlays[1].asDictionary();
    EXPECT_FALSE(second.contains("image"));
    EXPECT_EQ(second["opacity"].asDouble(), 0.5);
}

TEST(ToolSettings, SettingsThatCannotBeConvertedGiveNoInputAndTheOthersStill)
{
    plat::AutoreleasePool pool;
    // Registered like a good item, so the lookup succeeds and it is the decoding that fails.
    auto undecodable = KXNewMedia::initWithDataNameType(plat::Data(std::string_view("not a picture")), "bad", "png");
    KXNewMediaAccessor::sharedMediaAccessor()->registerMedia(undecodable.get());
    const std::string badUID = undecodable->mediaUID()->stringValue();
    // Each setting but the last fails in its own way: a picture that cannot be decoded, text that
    // is no UID, a well-formed UID that nobody registered, a number in place of a UID, text in
    // place of a list, and a dictionary in place of numbers. The valid opacity shows that one bad
    // setting does not stop the rest.
    auto brush = settingsWith<BTBrushToolSettingsSerialization>({
        { "colorizationMask-imageUID", Value(badUID) },
        { "image-imageUID", Value("not a UID") },
        { "mask-dataUID", Value("8B1E6A52-0000-4000-8000-000000000002") },
        { "path-kxpathUID", Value(42) },
        { "overlays", Value("odd") },
        { "colorHSVAOscillation", Value(plat::Dictionary {}) },
        { "opacity", Value(0.75) },
    });
    const plat::Dictionary inputs = *brush->toolInputs();
    // The key has to be missing altogether. A null value under it would be passed to the tool as
    // an input.
    for (const char* key :
        { "colorizationImage", "image", "mask", "shapePrototypePath", "overlays", "colorHSVAOscillation" })
        EXPECT_FALSE(inputs.contains(key)) << key;
    EXPECT_EQ(inputs["opacity"].asDouble(), 0.75);
    // Odd overlay entries are skipped; a brush takes what is left without complaint.
    brush->setSettingForKey(
        Value(plat::Array { Value(3), Value(plat::Dictionary { { "opacity", Value(0.5) } }) }), "overlays");
    // Of the two entries the number 3 is dropped and the dictionary stays.
    EXPECT_EQ(brush->toolInputForKey("overlays").asArray().size(), 1u);
    auto tool = plat::make<BTBrushTool>();
    tool->setDefaults();
    // Runs the leftovers through a real tool: the converted overlay list goes in together with the
    // opacity, and the opacity must still arrive.
    tool->setInputs(Value(*brush->toolInputs()));
    EXPECT_EQ(tool->opacity(), 0.75);
    KXNewMediaAccessor::sharedMediaAccessor()->unregisterMedia(undecodable.get());
}

// MARK: Previews and touch storage

// One pixel of the image drawn at its size (A, R, G, B in one word, premultiplied).
uint32_t pixelOf(plat::PlatformImage& image, int x, int y)
{
    const int w = int(image.size().width), h = int(image.size().height);
    // The buffer starts out fully transparent, so a pixel the image does not cover reads as 0.
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0);
    auto context = plat::BitmapContext::create(
        pixels.data(), size_t(w), size_t(h), 8, size_t(w) * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    image.drawInRect(*context, plat::Rect(0, 0, w, h));
    // Drawing has to be finished before the buffer is read directly.
    context->flush();
    // Rows lie one after the other without padding, as the row length of w * 4 bytes above sets
    // up. In a 20 wide image, (10, 10) is word 10 * 20 + 10 = 210.
    return pixels[size_t(y) * size_t(w) + size_t(x)];
}

// Counts the calls, so that a test can compare them with the number of touches the storage
// reports.
class CountingDelegate : public KXBrushTouchesStorageDelegate {
public:
    int touches = 0;
    void touchStorageDidAddTouch(KXBrushTouchesStorage*) override { ++touches; }
};

TEST(BrushPreviews, TemplatePreviewsOfOneSizeShareTheirTouchAndTheStorageTellsItsDelegate)
{
    plat::AutoreleasePool pool;
    const Value stored(plat::Dictionary { { "size", Value("{8, 8}") }, { "opacity", Value(1.0) } });
    auto first
        = KXBrushPreviewImageWithToolTemplate(BTBrushTool::classObject(), { 20, 20 }, stored, red().get(), nullptr);
    // A plain pointer to the storage in use at this moment. It is kept only to tell by its address
    // whether later previews still use the same one.
    BTBrushTouchStorage* shared = KXBrushPreviewTouchStorage();
    ASSERT_TRUE(first && shared);
    EXPECT_EQ(shared->numberOfTouches(), 1u);
    KXBrushPreviewImageWithToolTemplate(BTBrushTool::classObject(), { 20, 20 }, stored, red().get(), nullptr);
    // Same size, so the storage is reused; the 30 by 10 preview below needs another.
    EXPECT_EQ(KXBrushPreviewTouchStorage(), shared);
    KXBrushPreviewImageWithToolTemplate(BTBrushTool::classObject(), { 30, 10 }, stored, red().get(), nullptr);
    EXPECT_NE(KXBrushPreviewTouchStorage(), shared);
    // The touch is painted red at the centre of the preview, and nothing at its corner.
    EXPECT_EQ(pixelOf(*first, 10, 10), 0xFFFF0000u);
    // A touch of size 8 reaches about 4 from the centre, and this corner is more than 12 away from
    // it.
    EXPECT_EQ(pixelOf(*first, 1, 1), 0u);

    auto storage = plat::make<KXBrushTouchesStorage>();
    CountingDelegate delegate;
    storage->setDelegate(&delegate);
    auto brush = plat::make<BTBrushTool>();
    brush->setDefaults();
    const std::array<plat::Point, 2> points { plat::Point(0, 0), plat::Point(40, 0) };
    // Records along a line from 0 to 40 into the storage without painting anything, which makes
    // the delegate calls the only visible effect.
    brush->recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(
        points.data(), points.size(), false, 1.0, storage.get());
    // The exact count depends on the brush's spacing, so only a lower bound is fixed here. The
    // next check is the strict one: one call per touch, none missed or doubled.
    EXPECT_GE(delegate.touches, 1);
    EXPECT_EQ(uint64_t(delegate.touches), storage->numberOfTouches());
}

} // namespace

namespace {

// MARK: A tool on a card

// A 100 × 80 card with a white painted background in a stack of a document, shown at zoom 1 in
// an active card view whose root holds a bitmap tool's layer (Paste registered with the root).
struct PaintedCard {
    static constexpr int kWidth = 100, kHeight = 80;
    // Members are destroyed in reverse order, so the pool, declared first, goes last, after the
    // controller, the view and the document.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXCardView> view = KXCardView::create(plat::Rect(0, 0, kWidth, kHeight));
    plat::Ref<KXBaseBitmapTool> controller;

    PaintedCard()
    {
        // No event loop runs in a test to open and close undo groups, so each test does this
        // itself around the steps it records.
        undo()->setGroupsByEvent(false);
        stack->setSupport(document.get());
        stack->addChild(card.get());
        // Setting up the size and the white fill must leave no undo steps. The brush test relies
        // on this when it expects nothing left to undo after a single undo.
        undo()->disableUndoRegistration();
        stack->setQuorCardSize({ kWidth, kHeight });
        card->fillBackgroundWithColor(plat::Color::createDeviceRGB(1, 1, 1).get());
        undo()->enableUndoRegistration();
        view->setCard(card.get());
        view->activate();
        controller = KXBaseBitmapTool::create(view.get());
        // This lets the card view answer for "paste:", which the paste test sends to the view and
        // not to the layer.
        view->rootCanvasLayer()->registerSupportedActionSelector(plat::Sel("paste:"));
        view->rootCanvasLayer()->addSublayer(controller->canvasLayer());
    }
    ~PaintedCard()
    {
        // Putting a selection tool away drops its selection, a step of its own.
        undo()->beginUndoGrouping();
        controller->setBitmapTool(nullptr);
        undo()->endUndoGrouping();
        // The event queue and the general pasteboard are shared between tests, so both are emptied
        // here.
        painttest::TimedEvents::clear();
        plat::Pasteboard::generalPasteboard()->clearContents();
    }
    plat::UndoManager* undo() { return document->undoManager(); }
    // A mouse event at a point of the view.
    plat::Ref<plat::Event> mouse(plat::EventType type, plat::Point inView) const
    {
        // Converting to a null view gives window coordinates, which is how a mouse event carries
        // its position.
        return painttest::mouse(type, view->convertPointToView(inView, nullptr));
    }
    // The background's pixel (x, y) (origin at the bottom left) as A, R, G, B.
    std::array<int, 4> pixel(int x, int y)
    {
        // Fetched anew on each call, because undo and redo put another picture in place and a
        // layer kept from before would show old pixels.
        plat::Ref<BTCGBitmapLayer> layer
            = KXEditableImageNodeUnit::bitmapLayerForCGImage(plat::query<BTCGImage>(card->backgroundImage()));
        // Rows are stored from the top while y counts from the bottom, so y = 59 is row 80 - 1 -
        // 59 = 20. Each pixel takes four bytes, alpha first.
        const uint8_t* p = layer->imageBytes() + size_t(kHeight - 1 - y) * layer->imageBytesPerRow() + size_t(x) * 4;
        return { p[0], p[1], p[2], p[3] };
    }
};

constexpr std::array<int, 4> kWhite { 255, 255, 255, 255 }, kRed { 255, 255, 0, 0 };

TEST(CardBitmapTool, ABrushStrokeThroughTheLayerPaintsTheBackgroundAndUndoesAsOneNamedStep)
{
    PaintedCard painted;
    auto brush = plat::make<BTBrushTool>();
    brush->setDefaults();
    auto settings
        = settingsWith<BTBrushToolSettingsSerialization>({ { "drawColor", Value(plat::Ref<plat::Object>(red())) },
            { "size", Value("{9, 9}") }, { "opacity", Value(1.0) }, { "spacing", Value(1.0) } });
    brush->setInputs(Value(*settings->toolInputs()));
    ASSERT_TRUE(painted.controller->setBitmapTool(brush.get()));

    // A stroke along the view's row 20 (near the card's top), one drag per event.
    painttest::TimedEvents events;
    // Eight drags from x = 20.5 to x = 90.5, at 0.05 to 0.4 seconds, followed by the release at
    // 0.5. They are queued before the press because the tool follows the whole stroke inside
    // mouseDown.
    for (int i = 1; i <= 8; ++i)
        events.at(0.05 * i, painted.mouse(plat::EventType::LeftMouseDragged, { 10.5 + 10 * i, 20.5 }));
    events.at(0.5, painted.mouse(plat::EventType::LeftMouseUp, { 90.5, 20.5 }));
    painted.undo()->beginUndoGrouping();
    // Returns once the queued release has been handled, so the group around it holds the complete
    // stroke and the pixels can be checked right after.
    painted.view->mouseDown(events.now(painted.mouse(plat::EventType::LeftMouseDown, { 10.5, 20.5 })).get());
    painted.undo()->endUndoGrouping();

    // Row 20 from the top is row 59 from the bottom of the picture.
    EXPECT_EQ(painted.pixel(50, 59), kRed);
    // The stroke starts at x = 10.5 and the brush is 9 wide, so x = 12 is well inside the first
    // touch.
    EXPECT_EQ(painted.pixel(12, 59), kRed);
    EXPECT_EQ(painted.pixel(50, 20), kWhite);
    // The last touch ends near 90.5 + 4.5 = 95, so x = 96 has to stay white.
    EXPECT_EQ(painted.pixel(96, 59), kWhite);

    ASSERT_TRUE(painted.undo()->canUndo());
    EXPECT_EQ(painted.undo()->undoActionName(), "Paint");
    painted.undo()->undo();
    EXPECT_EQ(painted.pixel(50, 59), kWhite);
    // Nothing is left, so the nine events of the stroke made one step and not several.
    EXPECT_FALSE(painted.undo()->canUndo());
    painted.undo()->redo();
    EXPECT_EQ(painted.pixel(50, 59), kRed);

    // After the undo put another picture in place, the next stroke paints on the current one.
    painted.undo()->undo();
    // No drags this time: press and release at one point leave a single touch. View row 60 is
    // picture row 79 - 60 = 19.
    events.at(0.6, painted.mouse(plat::EventType::LeftMouseUp, { 50.5, 60.5 }));
    painted.undo()->beginUndoGrouping();
    painted.view->mouseDown(events.now(painted.mouse(plat::EventType::LeftMouseDown, { 50.5, 60.5 })).get());
    painted.undo()->endUndoGrouping();
    EXPECT_EQ(painted.pixel(50, 19), kRed);
    // The undone stroke must not come back, as it would if the tool went on painting on the
    // picture it held before the undo.
    EXPECT_EQ(painted.pixel(50, 59), kWhite);
}

TEST(CardBitmapTool, WithoutAToolTheLayerTakesNothingAndASelectionToolTitlesItsCommands)
{
    PaintedCard painted;
    KXBaseBitmapToolCanvasLayer* layer = painted.controller->canvasLayer();
    // The same item is validated again below once a tool is set, to show that its title changes
    // then.
    auto item = plat::make<plat::MenuItem>("Copy", plat::Sel("copy:"), "c");
    EXPECT_FALSE(layer->validateUserInterfaceItem(item.get()));
    EXPECT_FALSE(layer->respondsToSelector(plat::Sel("selectAll:")));
    EXPECT_FALSE(layer->cursorForPointInsideViewModifierFlagsHitTestInfoEvent({ 10, 10 }, true, 0, nullptr, nullptr));
    // False means the layer did not take the press, which leaves it to others.
    EXPECT_FALSE(layer->handleMouseDownAtPointEventHitTestInfo(
        { 10, 10 }, painted.mouse(plat::EventType::LeftMouseDown, { 10, 10 }).get(), nullptr));

    auto region = plat::make<BTRegionEditingTool>();
    region->setDefaults();
    ASSERT_TRUE(painted.controller->setBitmapTool(region.get()));
    EXPECT_TRUE(layer->respondsToSelector(plat::Sel("paste:")));
    // No selection: Copy is disabled, and still titled for the selection.
    EXPECT_FALSE(layer->validateUserInterfaceItem(item.get()));
    // Validation changes the title as a side effect, even when the answer is no.
    EXPECT_EQ(item->title(), "Copy Selection");
    auto cut = plat::make<plat::MenuItem>("Cut", plat::Sel("cut:"), "x");
    EXPECT_FALSE(layer->validateUserInterfaceItem(cut.get()));
    EXPECT_EQ(cut->title(), "Cut Selection");
    // The cursor is the tool's only inside the view.
    EXPECT_FALSE(layer->cursorForPointInsideViewModifierFlagsHitTestInfoEvent({ 10, 10 }, false, 0, nullptr, nullptr));
}

TEST(CardBitmapTool, PasteOnTheCardViewReachesTheSelectionToolOnlyForAnImageRegion)
{
    PaintedCard painted;
    auto region = plat::make<BTRegionEditingTool>();
    region->setDefaults();
    // Set before the controller gets the tool, so the tool starts out in free-hand mode.
    region->setValueForInputKey(Value(BTFreeHandCreateSelectionMode), "initialCreateSelectionMode");
    ASSERT_TRUE(painted.controller->setBitmapTool(region.get()));
    ASSERT_TRUE(painted.view->respondsToSelector(plat::Sel("paste:")));

    plat::Pasteboard* general = plat::Pasteboard::generalPasteboard();
    plat::Ref<BTCGBitmapLayer> picture = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(6, 4));
    // First a plain PNG, which is a valid picture but carries no region, so the tool makes no
    // selection from it.
    general->declareTypes({ plat::PNGPasteboardType });
    general->setDataForType(picture->coreGraphicsImage()->encode(plat::ImageFileType::PNG), plat::PNGPasteboardType);
    painted.view->tryToPerformWith(plat::Sel("paste:"), Value());
    EXPECT_FALSE(region->imageSelection());

    // The region's bounds are the size of the picture, 6 by 4, and sit away from the origin.
    // Finding the same bounds after the paste shows that the archived place is kept.
    plat::Ref<BTRegionEditingTool_BTImageRegion> archived = BTRegionEditingTool_BTImageRegion::create(
        picture.get(), plat::Rect(2, 2, 6, 4), {}, plat::Path::createWithRect(plat::Rect(2, 2, 6, 4)).get(), {}, false);
    auto archiver = BTRegionEditingTool_BTImageRegionArchiver::create();
    archived->encodeWithCoder(*archiver);
    // Declares the archived type for the second round, in which the pasteboard offers a region
    // instead of a bare picture.
    general->declareTypes({ BTArchivedImageRegionPboardType });
    general->setDataForType(archiver->data(), BTArchivedImageRegionPboardType);
    // This paste does change the document, so unlike the first one it runs inside an undo group.
    painted.undo()->beginUndoGrouping();
    painted.view->tryToPerformWith(plat::Sel("paste:"), Value());
    painted.undo()->endUndoGrouping();
    EXPECT_TRUE(region->imageSelection());
    EXPECT_EQ(region->imageSelectionBounds(), plat::Rect(2, 2, 6, 4));
    // The paste is a step of the document's manager.
    EXPECT_TRUE(painted.undo()->canUndo());
}

} // namespace

namespace {

// A controller of the button-shape creation tool's kind, counting its cancels.
class CancelCountingTool : public KXBaseBitmapTool {
    QUOR_OBJECT(CancelCountingTool, KXBaseBitmapTool)
public:
    int cancels = 0;
    void handleCancelOpertaion() override { ++cancels; }
    // The base class gets its layer through this method, so overriding it is enough for
    // canvasLayer() to return the button-shape kind.
    plat::Ref<KXBaseBitmapToolCanvasLayer> createCanvasLayer() override
    {
        return plat::make<KXButtonShapeCreationToolCanvasLayer>();
    }
};

} // namespace

// Placed at file scope, which is why the unnamed namespace closes above and opens again below. The
// registered name carries the test's own prefix to keep it apart from other classes.
QUOR_DEFINE_CLASS(CancelCountingTool, "BitmapToolsTestCancelCountingTool")

namespace {

TEST(CardBitmapTool, EscapeOnTheButtonShapeLayerCancelsThroughItsController)
{
    plat::AutoreleasePool pool;
    auto controller = plat::make<CancelCountingTool>();
    auto* layer = plat::objectCast<KXButtonShapeCreationToolCanvasLayer>(controller->canvasLayer());
    ASSERT_TRUE(layer);
    // The layer has to know its controller, since that is the way the cancel travels back.
    EXPECT_EQ(layer->buttonShapeCreationTool(), controller.get());
    ASSERT_TRUE(layer->respondsToSelector(plat::Sel("cancelOperation:")));
    // Sent by selector, as a key command would be, so the route from selector to layer to
    // controller is covered, and the count of 1 rules out a double call.
    layer->perform(plat::Sel("cancelOperation:"), Value());
    EXPECT_EQ(controller->cancels, 1);
}

} // namespace
