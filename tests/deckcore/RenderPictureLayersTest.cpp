// The picture, background and border layers, the image representations they make, and the
// picture and vector visualizations, over small stand-in objects.
#include "RenderTestSupport.h"
#include "deckcore/effects/KXShowHideTransitionNodeUnit.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXCelMovieObjectAttributes.h"
#include "deckcore/model/KXHighlightAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXVectorGraphicsAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/pictures/KXImageRenderLayers.h"
#include "deckcore/pictures/KXPictureObjectVisualizations.h"
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObject.h"
#include "deckcore/pictures/KXVectorGraphicsLineEnding.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/pictures/KXVectorRenderLayers.h"
#include "deckcore/render/KXCoreGraphicsImageRep.h"
#include "deckcore/render/KXOverlayView.h"
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/DataConsumer.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/PDFContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

// A picture object as the layers see it: a picture in a rectangle, a border, clip paths (the
// unit square mapped onto the picture's rectangle), the image-cache switch and the highlight
// (which the player's tree needs).
class PictureStandIn : public KXShadowedObject,
                       public KXCardObjectOpacity,
                       public KXImageAttributes,
                       public KXBorderAttributes,
                       public KXMutableClipPathsAttributes,
                       public KXImageCacheAttributes,
                       public KXHighlightAttributes {
    QUOR_OBJECT(PictureStandIn, KXShadowedObject)
public:
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
    }
    plat::PlatformImage* image() override { return picture.get(); }
    plat::Rect imageRect() override { return rect; }
    bool isImageComposite() override { return false; }
    bool isBorderless() override { return borderless; }
    double borderWidth() override { return width; }
    plat::Color* borderColor() override { return color.get(); }
    // Maps the unit square onto rect: x becomes x · width + origin.x, and y likewise with the
    // height. With the default rectangle the unit point (0.5, 0.5) lands on (20, 10). It is
    // computed on each call, so a test may change rect after the object is made.
    plat::AffineTransform relativeToObjectAffineTransform() override
    {
        return { rect.size.width, 0, 0, rect.size.height, rect.origin.x, rect.origin.y };
    }
    // There are no clip paths, and the mutators below do nothing, so the list stays empty whatever
    // is called on the object. A test that needs a clip sets it on the context itself.
    std::vector<plat::Ref<plat::BezierPath>> clipPaths() override { return {}; }
    void addRelativeCropPathTransform(plat::BezierPath*, const plat::AffineTransform*) override { }
    void addObjectCropPathTransform(plat::BezierPath*, const plat::AffineTransform*) override { }
    void addRelativeClipPath(plat::BezierPath*) override { }
    void addRelativeClipPathTransform(plat::BezierPath*, const plat::AffineTransform*) override { }
    void addObjectClipPath(plat::BezierPath*) override { }
    void addObjectClipPathTransform(plat::BezierPath*, const plat::AffineTransform*) override { }
    void applyPathsAffineTransform(const plat::AffineTransform&) override { }
    void removeNonInitialClipPaths() override { }
    void removeAllClipPaths() override { }
    void setAllClipPathsAsInitial() override { }
    bool isEnabledCacheImage() override { return cacheImage; }
    bool canBeHighlighted() override { return false; }
    bool isHighlightedInInteractiveMode() override { return false; }
    void setHighlightedInInteractiveMode(bool) override { }

    // The tests write these fields directly and nothing announces the change, so a layer sees a
    // new value only if it reads the attribute again or is made again.
    plat::Ref<plat::PlatformImage> picture;
    plat::Rect rect { 0, 0, 40, 20 };
    // The border is off by default in two ways, borderless and zero width, so a test that wants
    // one has to change both fields.
    bool borderless = true, cacheImage = false;
    double width = 0;
    // Blue, which renderTestPixelAt reports as { 255, 0, 0, 255 }: the expected pixels in these
    // tests are in the order blue, green, red, alpha.
    plat::Ref<plat::Color> color = plat::Color::createDeviceRGB(0, 0, 1, 1);
};

// A picture object with a transparent colour, painted or not, that may keep a cached picture.
class ColourStandIn : public PictureStandIn, public KXTransparentColorAttributes, public KXEditableImageAttributes {
    QUOR_OBJECT(ColourStandIn, PictureStandIn)
public:
    // The class adopts the editable-picture protocol for all its instances, so the choice has to
    // be made here for the single object. It depends on painted at the time of the call: painted
    // must be filled in before a layer asks, or the object looks like a plain picture.
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override
    {
        // Only painted stand-ins offer the editable picture.
        if (protocol.conformsTo(KXEditableImageAttributes::protocol()) && !painted) return nullptr;
        return PictureStandIn::queryQuorInterface(protocol);
    }
    // The switch is always on. To test an object without a key colour, set key to null, which
    // leaves the switch on and the colour missing.
    bool isTransparentColorEnabled() const override { return true; }
    plat::Color* transparentColor() const override { return key.get(); }
    // Zero tolerances are enough here because the test picture's red (255, 0, 0) is exactly the
    // key colour (1, 0, 0).
    double hueTolerance() const override { return 0; }
    double chromaTolerance() const override { return 0; }
    double lightnessTolerance() const override { return 0; }
    // Null unless a test fills in cached, and the layer then draws from picture or painted.
    plat::PlatformImage* cachedImage() override { return cached.get(); }
    void setTransparentColorEnabled(bool) override { }
    void setTransparentColor(plat::Color*) override { }
    void setHueTolerance(double) override { }
    void setChromaTolerance(double) override { }
    void setLightnessTolerance(double) override { }
    bool hasImage() override { return painted != nullptr; }
    // Ignores the protocols asked for and hands out the painted layer itself, or null when nothing
    // was painted. This agrees with hasImage, which tests the same field.
    plat::Object* queryImageWithRequiredProtocols(std::initializer_list<const plat::Protocol*>) override
    {
        return painted.get();
    }
    void beginEditImageContinuously() override { }
    void endEditImageContinuously() override { }
    void beginEditImageInRect(plat::Object*, const plat::Rect&) override { }
    void beginEditImage(plat::Object*) override { }
    void endEditImage() override { }
    // An override here is the final one for every base that declares imageRect, so the object
    // gives the same rectangle through whichever interface it is asked.
    plat::Rect imageRect() override { return rect; }

    plat::Ref<plat::Color> key = plat::Color::createDeviceRGB(1, 0, 0, 1);
    plat::Ref<plat::PlatformImage> cached;
    plat::Ref<BTCGBitmapLayer> painted;
};

// Differs from its parent only by the KXCelMovieObjectAttributes protocol adopted in its class
// definition below. It has no members for that protocol, so it marks the kind and nothing more.
class CelStandIn : public ColourStandIn {
    QUOR_OBJECT(CelStandIn, ColourStandIn)
};

// A path with a stroke colour and a fill, for the generic vector layer.
class PathStandIn : public plat::Object, public KXVectorAttributes {
    QUOR_OBJECT(PathStandIn, plat::Object)
public:
    // With no observing controller a layer is not told about changes to the fields, so the test
    // makes a new layer for each case.
    KXAttributeObserving* attributeObservingController() override { return nullptr; }
    plat::BezierPath* bezierPath() override { return path.get(); }
    plat::Color* strokeColor() override { return stroke.get(); }
    KXGraphics* fillGraphics() override { return fill.get(); }

    // The square runs from 4 to 16 on both axes, centred in the 20 × 20 bitmap it is drawn into.
    // Being symmetric, it gives the same pixels whether or not the context is flipped.
    plat::Ref<plat::BezierPath> path = plat::BezierPath::bezierPathWithRect({ 4, 4, 12, 12 });
    plat::Ref<plat::Color> stroke;
    plat::Ref<KXGraphics> fill;
};

// A fixed 30 × 30 background whose graphics start out null, which is the case of nothing to draw.
// The test swaps and changes the graphics under one living layer, so the answers it checks depend
// on the layer reading them anew.
class BackgroundStandIn : public plat::Object, public KXBackgroundAttributes {
    QUOR_OBJECT(BackgroundStandIn, plat::Object)
public:
    KXAttributeObserving* attributeObservingController() override { return nullptr; }
    KXGraphics* backgroundGraphics() const override { return graphics.get(); }
    plat::Rect backgroundBounds() const override { return { 0, 0, 30, 30 }; }
    plat::Ref<KXGraphics> graphics;
};

class VectorStandIn : public KXShadowedObject,
                      public KXCardObjectOpacity,
                      public KXVectorGraphicsAttributes,
                      public KXLineEndingContainer {
    QUOR_OBJECT(VectorStandIn, KXShadowedObject)
public:
    // A kind that can be hidden: its tree starts with the show/hide layer.
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" } };
    }
    // Taken from the path on each call, so the count follows when a test replaces path.
    uint32_t quorElementCount() override { return uint32_t(path->elementCount()); }
    plat::BezierPath* quorBezierPath() override { return path.get(); }
    // Answers "no element" for every index and leaves the points untouched, so the outline can be
    // had only as a whole, from quorBezierPath.
    uint32_t quorElementAtIndexAssociatedPoints(uint32_t, plat::Point*) override { return KXVectorGraphicsNoElement; }
    double quorLineWidth() override { return lineWidth; }
    uint32_t quorLineCapStyle() override { return 0; }
    uint32_t quorLineJoinStyle() override { return 0; }
    uint32_t quorWindingRule() override { return 0; }
    double quorMiterLimit() override { return 10; }
    double quorFlatness() override { return 0.6; }
    // A null dash is a case of its own: the line is then not stroked at all, which two of the
    // tests below rely on.
    KXVectorGraphicsLineDashInfoObject* quorLineDashInfo() override { return dash.get(); }
    plat::Color* quorStrokeColor() override { return stroke.get(); }
    uint32_t quorDynamicStrokeWidthAdjustmentFactor() override { return factor; }
    bool isQuorEmpty() override { return false; }
    bool isQuorShape() override { return shape; }
    KXVectorGraphicsLineEnding* quorHeadEnding() override { return head.get(); }
    // There is never a tail, so a pixel painted beyond the line's start in the ending tests can
    // come only from the head.
    KXVectorGraphicsLineEnding* quorTailEnding() override { return nullptr; }

    // Any pattern: the line is stroked with the path's own dash.
    plat::Ref<KXVectorGraphicsLineDashInfoObject> dash = plat::make<KXVectorGraphicsLineDashInfoObject>();

    // As a shape the object draws no endings even when head is set. The line tests have to turn
    // this off.
    bool shape = true;
    plat::Ref<KXVectorGraphicsLineEnding> head;

    plat::Ref<plat::BezierPath> path = plat::BezierPath::bezierPathWithRect({ 0, 0, 10, 10 });
    plat::Ref<plat::Color> stroke = plat::Color::createDeviceRGB(1, 0, 0, 1);
    double lineWidth = 1;
    // Zero leaves the stroke centred on the outline, half of it outside the bounds. The real
    // KXVectorGraphicsObject answers 2 instead, as its own test checks.
    uint32_t factor = 0;
};

// A bitmap of the size, red in its top half and green in its bottom half.
plat::Ref<plat::BitmapImageRep> twoColourBitmap(int64_t width, int64_t height)
{
    // Eight bits for each of four samples, with alpha and interleaved, so one pixel is four bytes
    // in a row.
    auto rep = plat::BitmapImageRep::create(width, height, 8, 4, true, false, plat::DeviceRGBColorSpace);
    uint8_t* bytes = rep->bitmapData();
    for (int64_t row = 0; row < height; ++row)
        for (int64_t column = 0; column < width; ++column) {
            // Steps by bytesPerRow and not by width · 4, since a row of a bitmap may be padded.
            uint8_t* p = bytes + row * rep->bytesPerRow() + column * 4;
            // Row 0 is the top of the picture. For a height of 20 rows 0 to 9 are red and 10 to 19
            // green; with an odd height the middle row is green.
            const bool top = row < height / 2;
            // The bytes are written as red, green, blue, alpha, while the pixels read back by
            // renderTestPixelAt begin with blue. Red written here is therefore expected as { 0, 0,
            // 255, 255 }.
            p[0] = top ? 255 : 0, p[1] = top ? 0 : 255, p[2] = 0, p[3] = 255;
        }
    return rep;
}

// A context in the card's flipped object space over a bitmap of that height.
plat::Ref<plat::BitmapContext> flippedBitmap(size_t width, size_t height)
{
    auto bitmap = renderTestBitmap(width, height);
    // Sends (x, y) to (x, height − y). At height 20 the object point (5, 2) lands at device y =
    // 18, two below the top edge, which is row 2 for renderTestPixelAt. Object coordinates can
    // thus be used directly as pixel coordinates in such a bitmap.
    bitmap->concatCTM({ 1, 0, 0, -1, 0, double(height) });
    return bitmap;
}

// Layers draw into the current graphics context, so the context is made current for the length of
// the call and the former one comes back when the scope ends. The rectangle is in the context's
// user space, after any flip or scale, and bounds the region the layer is asked to draw.
void drawLayer(KXRenderLayer* layer, plat::GraphicsContext* context, plat::Rect rect)
{
    plat::CurrentGraphicsContextScope scope(context);
    layer->drawRegionWithDelegate(KXRegion::regionWithRect(rect).get(), nullptr);
}

} // namespace

QUOR_DEFINE_CLASS(PictureStandIn, "RenderPictureStandIn", [](plat::Class& c) {
    // The adopted protocols are listed apart from the C++ bases and have to be kept in step with
    // them by hand. KXCardObjectOpacity appears here under the protocol
    // KXMutableOpacityAttributes.
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXImageAttributes::protocol());
    c.adopt(KXBorderAttributes::protocol());
    c.adopt(KXMutableClipPathsAttributes::protocol());
    c.adopt(KXImageCacheAttributes::protocol());
    c.adopt(KXHighlightAttributes::protocol());
})
QUOR_DEFINE_CLASS(ColourStandIn, "RenderColourStandIn", [](plat::Class& c) {
    // Only what this class adds is named; the picture's protocols come from the parent class.
    c.adopt(KXTransparentColorAttributes::protocol());
    c.adopt(KXEditableImageAttributes::protocol());
})
QUOR_DEFINE_CLASS(
    CelStandIn, "RenderCelStandIn", [](plat::Class& c) { c.adopt(KXCelMovieObjectAttributes::protocol()); })
QUOR_DEFINE_CLASS(PathStandIn, "RenderPathStandIn", [](plat::Class& c) { c.adopt(KXVectorAttributes::protocol()); })
QUOR_DEFINE_CLASS(
    BackgroundStandIn, "RenderBackgroundStandIn", [](plat::Class& c) { c.adopt(KXBackgroundAttributes::protocol()); })
QUOR_DEFINE_CLASS(VectorStandIn, "RenderVectorStandIn", [](plat::Class& c) {
    // No image protocol here: the visualization test uses this object as one that has shadow and
    // opacity but no picture.
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXVectorGraphicsAttributes::protocol());
    c.adopt(KXLineEndingContainer::protocol());
})

TEST(RenderPictureLayers, AChangeOfThePictureAloneDirtiesOnlyTheNamedPart)
{
    // Declared first so that it is destroyed last, after the layers and objects the test holds in
    // locals. The other tests keep the same order.
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<PictureStandIn>();
    object->picture = plat::PlatformImage::create({ 100, 100 });
    object->rect = { 0, 0, 200, 200 };
    auto layer = KXGenericImageRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    // The rectangle is in the picture's own coordinates, 100 × 100, not in the object's.
    plat::Value info(plat::Dictionary { { KXChangedImageRect, plat::Value(plat::Rect { 0, 0, 10, 10 }) } });

    // The picture's origin is at its bottom left, the object's space is flipped and twice as large.
    auto part = layer->boundingRegionOfAttributeOfQuorObject(&KXImageAttribute::protocol(), object.get(), info);
    ASSERT_TRUE(part);
    // The 10 × 10 corner doubles to 20 × 20. It touches the picture's bottom edge, which in the
    // flipped object space is y = 200, so it starts at 200 − 20 = 180.
    EXPECT_EQ(part->boundingRect(), (plat::Rect { 0, 180, 20, 20 }));
    // Another attribute, or no rectangle, dirties the whole picture.
    auto whole = layer->boundingRegionOfAttributeOfQuorObject(&KXImageRectAttribute::protocol(), object.get(), info);
    EXPECT_EQ(whole->boundingRect(), (plat::Rect { 0, 0, 200, 200 }));
    whole = layer->boundingRegionOfAttributeOfQuorObject(&KXImageAttribute::protocol(), object.get(), {});
    EXPECT_EQ(whole->boundingRect(), (plat::Rect { 0, 0, 200, 200 }));
}

// Draws the same bitmap twice through one layer. The first draw shows the orientation and the
// conversion, the second shows that the converted representation is reused.
TEST(RenderPictureLayers, ABitmapIsConvertedOnceAndDrawsUprightInItsRectangle)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<PictureStandIn>();
    object->picture = plat::PlatformImage::create({ 40, 20 });
    object->picture->addRepresentation(twoColourBitmap(40, 20));
    auto layer = KXGenericImageRenderLayer::make(object.get());
    ASSERT_TRUE(layer);

    auto drawn = flippedBitmap(40, 20);
    drawLayer(layer.get(), drawn.get(), { 0, 0, 40, 20 });
    // Red stays on top in the flipped object space.
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 5, 2), (std::array<int, 4> { 0, 0, 255, 255 }));
    // Row 17 lies well inside the green half, which begins at row 10. Testing both halves tells an
    // upright picture from a mirrored one.
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 5, 17), (std::array<int, 4> { 0, 255, 0, 255 }));
    // The bitmap now lives in the model's picture as the fast representation, and stays so.
    ASSERT_EQ(object->picture->representations().size(), 1u);
    // Remembered by address: a second conversion would put another object in the picture's list
    // and fail the comparison below.
    plat::ImageRep* converted = object->picture->representations()[0].get();
    EXPECT_TRUE(objectCast<KXCoreGraphicsImageRep>(converted));
    drawLayer(layer.get(), drawn.get(), { 0, 0, 40, 20 });
    EXPECT_EQ(object->picture->representations()[0].get(), converted);
}

TEST(RenderPictureLayers, APDFPictureStaysSharpWhenZoomedAndKeepsItsPage)
{
    plat::AutoreleasePool pool;
    // A 10 × 10 page, black from x = 2.5 on: at one pixel per point its edge is a grey column.
    std::vector<uint8_t> bytes;
    {
        // The page is written in a scope of its own so that the PDF context is closed and gone
        // before the buffer it writes to is moved into the representation.
        plat::Rect page { 0, 0, 10, 10 };
        auto pdf = plat::PDFContext::createWithConsumer(plat::DataConsumer::createWithBuffer(&bytes), &page);
        pdf->beginPage(&page);
        pdf->setRGBFillColor(0, 0, 0, 1);
        // The fill runs from 2.5 to the page's right edge at 10, so its left edge falls in the
        // middle of a point.
        pdf->fillRect({ 2.5, 0, 7.5, 10 });
        pdf->close();
    }
    auto rep = KXPDFArtBoxImageRep::createWithData(plat::Data(std::move(bytes)));
    ASSERT_TRUE(rep);
    auto object = KXUserObject::defaultObject<PictureStandIn>();
    object->picture = plat::PlatformImage::create({ 10, 10 });
    object->picture->addRepresentation(rep);
    object->rect = { 0, 0, 10, 10 };
    auto layer = KXGenericImageRenderLayer::make(object.get());

    auto drawn = flippedBitmap(40, 40);
    // Applied after the flip, so the 10 × 10 page fills the 40 × 40 bitmap and the edge at 2.5
    // comes to 2.5 · 4 = 10, a whole device pixel.
    drawn->scaleCTM(4, 4);
    drawLayer(layer.get(), drawn.get(), { 0, 0, 10, 10 });
    // The edge at device x = 10 is crisp: nothing painted left of it, everything right of it.
    EXPECT_LE(renderTestPixelAt(drawn.get(), 8, 20)[3], 8);
    // Had the page first been rendered at one pixel per point, the grey column from 2 to 3 would
    // cover device x = 8 to 12, and both tested pixels would be about half opaque. Pixels 8 and 11
    // were picked from that span, with 8 levels of slack for smoothing.
    EXPECT_GE(renderTestPixelAt(drawn.get(), 11, 20)[3], 247);
    // Unlike the bitmap in the test above, the PDF must not be replaced by a converted
    // representation, or the next zoom would scale pixels.
    ASSERT_EQ(object->picture->representations().size(), 1u);
    EXPECT_EQ(object->picture->representations()[0].get(), rep.get());
}

TEST(RenderPictureLayers, TheTransparentColourGoesWhereTheKindRemovesIt)
{
    plat::AutoreleasePool pool;
    // Red on top, green below; the red key colour disappears from cel frames and painted pictures,
    // a plain picture keeps it, and a cached picture (here all blue) is drawn instead.
    auto blue = renderTestBitmap(40, 20);
    blue->setRGBFillColor(0, 0, 1, 1);
    blue->fillRect({ 0, 0, 40, 20 });
    // Plain and Cel differ by an adopted protocol only. The painted kinds differ from Plain by
    // offering the editable picture, and Cached by offering a finished picture.
    enum Kind { Plain, Cel, Painted, Cached, PaintedWithoutKey };
    struct Case {
        Kind kind;
        std::array<int, 4> top;
    };
    for (const Case& c :
        { Case { Plain, { 0, 0, 255, 255 } }, Case { Cel, { 0, 0, 0, 0 } }, Case { Painted, { 0, 0, 0, 0 } },
            Case { Cached, { 255, 0, 0, 255 } }, Case { PaintedWithoutKey, { 0, 0, 255, 255 } } }) {
        SCOPED_TRACE(int(c.kind));
        // Held through the parent type so that a CelStandIn can take its place. Everything after
        // this line treats the kinds alike.
        plat::Ref<ColourStandIn> object = KXUserObject::defaultObject<ColourStandIn>();
        if (c.kind == Cel) object = KXUserObject::defaultObject<CelStandIn>();
        object->picture = plat::PlatformImage::create({ 40, 20 });
        object->picture->addRepresentation(twoColourBitmap(40, 20));
        if (c.kind == Cached) {
            object->cached = plat::PlatformImage::create({ 40, 20 });
            // The cached picture shares no colour with the original, so a blue pixel proves which
            // of the two was drawn. The key stays red and on, and must not affect the result.
            object->cached->addRepresentation(plat::GraphicsImageRep::create(blue->createImage().get()));
        }
        // The switch still says enabled while the colour is null. The expected result is the
        // painted picture unchanged, with its red kept.
        if (c.kind == PaintedWithoutKey) object->key = nullptr;
        if (c.kind == Painted || c.kind == PaintedWithoutKey) {
            object->painted = BTCGBitmapLayer::workingBitmapLayerWithSize({ 40, 20 });
            // The painted layer's context is used only between beginCGEditing and endCGEditing.
            // The original is copied into it, so the painted kinds show the same red over green
            // and differ from Plain only in where the layer takes the picture from.
            object->painted->beginCGEditing();
            object->picture->drawInRect(*object->painted->imageCGContext(), { 0, 0, 40, 20 });
            object->painted->endCGEditing();
        }
        auto layer = KXGenericImageRenderLayer::make(object.get());
        ASSERT_TRUE(layer);
        auto drawn = flippedBitmap(40, 20);
        drawLayer(layer.get(), drawn.get(), { 0, 0, 40, 20 });
        EXPECT_EQ(renderTestPixelAt(drawn.get(), 5, 2), c.top);
        // The cached picture is blue all over and has no green half. For the other kinds the green
        // half must survive, which shows that only the key colour was removed and not the whole
        // picture.
        if (c.kind != Cached) {
            EXPECT_EQ(renderTestPixelAt(drawn.get(), 5, 17), (std::array<int, 4> { 0, 255, 0, 255 }));
        }
    }
}

// Asks one layer the same question while its graphics change from none to solid to gradient. The
// null region shows that the answer depends on the graphics and the force flag alone in these
// cases.
TEST(RenderPictureLayers, ASolidBackgroundCachesOnlyWhenForcedAGradientAlways)
{
    plat::AutoreleasePool pool;
    auto object = plat::make<BackgroundStandIn>();
    auto layer = KXGenericBackgroundRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->willCacheRenderingInRegionForce(nullptr, false)) << "nothing to draw";
    auto color = plat::make<KXColor>();
    color->setSolid(true);
    color->setStartColor(plat::Color::createDeviceRGB(0, 0, 1, 1));
    object->graphics = color;
    EXPECT_FALSE(layer->willCacheRenderingInRegionForce(nullptr, false));
    EXPECT_TRUE(layer->willCacheRenderingInRegionForce(nullptr, true));
    // With solid off, the same colour object counts as a gradient and is cached without being
    // forced.
    color->setSolid(false);
    EXPECT_TRUE(layer->willCacheRenderingInRegionForce(nullptr, false));

    // Only the region asked for is filled.
    color->setSolid(true);
    auto drawn = flippedBitmap(30, 30);
    // The region is the left third of the 30 × 30 background.
    drawLayer(layer.get(), drawn.get(), { 0, 0, 10, 30 });
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 5, 15), (std::array<int, 4> { 255, 0, 0, 255 }));
    // x = 20 is inside the background's bounds but outside the region, so it has to stay clear.
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 20, 15)[3], 0);
}

TEST(RenderPictureLayers, TheBorderIsABandInsideThePictureUnlessCachedOrBorderless)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<PictureStandIn>();
    object->rect = { 0, 0, 20, 20 };
    auto layer = KXImageBorderRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    // Borderless makes the layer empty in both senses, isEmpty and an empty bounding region.
    // Further down, the layer that merely draws nothing is not empty.
    EXPECT_TRUE(layer->isEmpty());
    EXPECT_TRUE(layer->boundingRegion()->isEmpty());

    object->borderless = false;
    object->width = 2;
    // Made again after borderless was turned off. The changes of width and cacheImage further down
    // go to this same layer and still take effect, as it reads them when it draws.
    layer = KXImageBorderRenderLayer::make(object.get());
    EXPECT_FALSE(layer->isEmpty());
    auto drawn = flippedBitmap(20, 20);
    {
        // The clip-path group that holds the border in a picture's tree.
        plat::CurrentGraphicsContextScope scope(drawn.get());
        drawn->clipToRect({ 0, 0, 20, 20 });
        layer->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, 20, 20 }).get(), nullptr);
    }
    // A width of 2 covers columns 0 and 1. Column 2 is the first clear one and column 10 the
    // middle, so these four pixels fix the band's thickness and show that the inside is not
    // filled.
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 0, 10), (std::array<int, 4> { 255, 0, 0, 255 }));
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 1, 10), (std::array<int, 4> { 255, 0, 0, 255 }));
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 2, 10)[3], 0);
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 10, 10)[3], 0);

    // Zero width or the cached picture: nothing drawn, yet not empty.
    for (auto [width, cached] : { std::pair { 0.0, false }, std::pair { 2.0, true } }) {
        // Each pair switches the border off for one reason alone: zero width with no cached
        // picture, then a full width of 2 with one. Both fields are set every time, so nothing
        // carries over from the pair before.
        object->width = width;
        object->cacheImage = cached;
        auto blank = flippedBitmap(20, 20);
        drawLayer(layer.get(), blank.get(), { 0, 0, 20, 20 });
        EXPECT_EQ(renderTestPixelAt(blank.get(), 0, 10)[3], 0);
        EXPECT_FALSE(layer->isEmpty());
    }
}

TEST(RenderPictureLayers, BadPicturesAndGeometryDrawNothingWithoutCrashing)
{
    plat::AutoreleasePool pool;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    plat::Error error;
    // The bytes begin with the PNG signature and go on with plain text, so the format is
    // recognisable but the contents cannot be decoded. The result is a null picture, not an empty
    // one.
    auto undecodable
        = plat::PlatformImage::createWithData(plat::Data(std::string_view("\x89PNG\r\n\x1a\nnot a picture")), &error);
    EXPECT_FALSE(undecodable);

    struct Case {
        plat::Rect rect;
        bool withPicture;
    };
    // In order: no picture, a rectangle without area, an origin that is no number, an infinite
    // width and a negative width. The last four come with a good picture, so only the rectangle
    // can be the cause.
    for (const Case& c : { Case { { 0, 0, 40, 20 }, false }, Case { { 0, 0, 0, 0 }, true },
             Case { { nan, 0, 40, 20 }, true }, Case { { 0, 0, inf, 20 }, true }, Case { { 0, 0, -40, 20 }, true } }) {
        auto object = KXUserObject::defaultObject<PictureStandIn>();
        object->rect = c.rect;
        if (c.withPicture) {
            object->picture = plat::PlatformImage::create({ 40, 20 });
            object->picture->addRepresentation(twoColourBitmap(40, 20));
        }
        auto layer = KXGenericImageRenderLayer::make(object.get());
        auto drawn = flippedBitmap(40, 20);
        drawLayer(layer.get(), drawn.get(), { 0, 0, 40, 20 });
        // Compared with an untouched bitmap over all pixels, since a bad transform could put paint
        // anywhere. Both start out blank, so the flip makes no difference.
        EXPECT_EQ(testsupport::largestDifference(drawn.get(), renderTestBitmap(40, 20).get()), 0);
    }

    auto vector = KXUserObject::defaultObject<VectorStandIn>();
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 0, 0 });
    // The second point's x is no number, which spoils the line from the first point.
    path->lineToPoint({ nan, 5 });
    // A point that is no number drops out of the bounds, which then look sound.
    auto wide = plat::staticCast<plat::BezierPath>(path->copyObject());
    wide->lineToPoint({ 10, 10 });
    for (auto& [p, width] : { std::pair { path, 1.0 }, std::pair { wide, 1.0 }, std::pair { vector->path, nan } }) {
        vector->path = p;
        vector->lineWidth = width;
        auto layer = KXVectorGraphicsObjectRenderLayer::make(vector.get());
        // The layer is still made for such values. What is required is an empty region and no
        // paint, not a refusal.
        ASSERT_TRUE(layer);
        EXPECT_TRUE(layer->boundingRegion()->isEmpty());
        auto drawn = flippedBitmap(20, 20);
        drawLayer(layer.get(), drawn.get(), { 0, 0, 20, 20 });
        EXPECT_EQ(testsupport::largestDifference(drawn.get(), renderTestBitmap(20, 20).get()), 0);
    }
    // Objects without the interfaces get no layers.
    auto plain = plat::make<plat::Object>();
    // A plain object has none of the protocols, and each make answers with null. Callers therefore
    // have to check the result before using it.
    EXPECT_FALSE(KXGenericImageRenderLayer::make(plain.get()));
    EXPECT_FALSE(KXImageBorderRenderLayer::make(plain.get()));
    EXPECT_FALSE(KXGenericBackgroundRenderLayer::make(plain.get()));
    EXPECT_FALSE(KXVectorGraphicsObjectRenderLayer::make(plain.get()));
}

// Takes one representation through stretching, archiving, a damaged archive and half-transparent
// drawing. The later steps reuse rep with the size of 80 × 20 that is set early on.
TEST(RenderImageRepresentations, ACoreGraphicsRepresentationStretchesAndArchivesPixelExact)
{
    plat::AutoreleasePool pool;
    auto source = renderTestBitmap(40, 20);
    source->setRGBFillColor(1, 0, 0, 1);
    source->fillRect({ 0, 0, 20, 20 });
    // Half-transparent blue on the right half, so that the archive test also covers pixels whose
    // colour is multiplied by their alpha.
    source->setRGBFillColor(0, 0, 1, 0.5);
    source->fillRect({ 20, 0, 20, 20 });
    auto rep = KXCoreGraphicsImageRep::create(source->createImage().get());
    EXPECT_TRUE(rep->hasAlpha());
    EXPECT_EQ(rep->pixelsWide(), 40);
    EXPECT_EQ(rep->colorSpaceName(), plat::DeviceRGBColorSpace);
    // Changes the size it is drawn at and not the pixels, which remain 40 × 20.
    rep->setSize({ 80, 20 });
    auto drawn = renderTestBitmap(80, 20);
    EXPECT_TRUE(rep->draw(*drawn));
    // Twice as wide: red up to x = 40, then half-transparent blue.
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 35, 10), (std::array<int, 4> { 0, 0, 255, 255 }));
    // Half of 255 is 127.5, hence 128 give or take one. The blue channel comes out the same as
    // alpha because the bitmap stores colours premultiplied.
    EXPECT_NEAR(renderTestPixelAt(drawn.get(), 45, 10)[0], 128, 1);
    EXPECT_NEAR(renderTestPixelAt(drawn.get(), 45, 10)[3], 128, 1);

    plat::KeyedArchiver archiver;
    archiver.encodeObject(rep, "root");
    plat::Data archive = archiver.encodedData();
    plat::KeyedUnarchiver unarchiver(archive, { "KXCoreGraphicsImageRep" });
    auto back = unarchiver.decodeObjectOfClass<KXCoreGraphicsImageRep>("root");
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->coreGraphicsImage());
    // The size has to be archived by itself: it is 80 × 20 while the image has only 40 × 20
    // pixels, so it could not be worked out from them.
    EXPECT_EQ(back->size(), (plat::Size { 80, 20 }));
    EXPECT_EQ(
        back->coreGraphicsImage()->copyPremultipliedPixels(), rep->coreGraphicsImage()->copyPremultipliedPixels());

    // Data that is no picture under the PNG key: a representation without an image.
    plat::Value tree = plat::PropertyList::read(archive);
    // A keyed archive keeps its objects in one flat array under "$objects". Not all entries are
    // dictionaries, hence the type check before looking for the PNG key.
    for (plat::Value& entry : tree.mutableDictionary().at("$objects").mutableArray())
        if (entry.isDictionary() && entry.asDictionary().contains("public.png"))
            entry.mutableDictionary().set("public.png", plat::Value(plat::Data(std::string_view("not a picture"))));
    plat::KeyedUnarchiver badReader(tree, { "KXCoreGraphicsImageRep" });
    auto bad = badReader.decodeObjectOfClass<KXCoreGraphicsImageRep>("root");
    // Decoding still yields an object, just without an image. Drawing it then reports false, which
    // callers can use to tell that nothing was painted.
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->coreGraphicsImage());
    EXPECT_FALSE(bad->draw(*drawn));

    // A semi-transparent representation is never archived and draws at its opacity.
    auto picture = plat::PlatformImage::create({ 80, 20 });
    picture->addRepresentation(rep);
    auto faint = KXSemiTransparentImageRep::create(picture.get(), 0.5f);
    EXPECT_EQ(faint->size(), (plat::Size { 80, 20 }));
    auto half = renderTestBitmap(80, 20);
    EXPECT_TRUE(faint->draw(*half));
    // The pixel is in the red part, which is opaque in rep, so its alpha shows the 0.5 alone:
    // about 128.
    EXPECT_NEAR(renderTestPixelAt(half.get(), 10, 10)[3], 128, 1);
    // A null picture is accepted and gives a zero size.
    EXPECT_EQ(KXSemiTransparentImageRep::create(nullptr, 0.5f)->size(), (plat::Size {}));
}

TEST(RenderObjectVisualizations, PictureTreesShareTheirLayersButNotTheirVariants)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<PictureStandIn>();
    object->picture = plat::PlatformImage::create({ 40, 20 });
    object->picture->addRepresentation(twoColourBitmap(40, 20));
    // The clip layer's bounds start from the object's frame.
    plat::query<KXMutableSizeAttributes>(object->queryQuorInterface(KXMutableSizeAttributes::protocol()))
        ->setSize({ 40, 20 });
    // Four visualizations of one object. The layers are looked up by identifier and object, so two
    // trees share a layer where they use the same identifier; a suffix with the visualization's
    // name gives a tree its own variant.
    auto editor = plat::make<KXImageObjectVisualization>(object.get(), &KXEditorVisualization::protocol());
    auto palette = plat::make<KXImageObjectVisualization>(object.get(), &KXObjectListPaletteVisualization::protocol());
    auto player = plat::make<KXImageObjectPlayerVisualization>(object.get(), &KXPlayerVisualization::protocol());
    auto crop = plat::make<KXImageObjectCropVisualization>(object.get(), &KXVisualization::protocol());
    auto editorRenderer = editor->queryRenderer();
    auto paletteRenderer = palette->queryRenderer();
    auto playerRenderer = player->queryRenderer();
    auto cropRenderer = crop->queryRenderer();
    // Turns a layer back into its identifier by looking up each candidate for this object and
    // comparing addresses. With "?" for no match, a failed check prints a readable name in place
    // of a pointer.
    auto identifierOf = [&](KXRenderLayer* layer) {
        for (const char* id : { "KXShowHideTransitionRenderLayerIdentifier-KXPlayerVisualization",
                 "KXShadowAndOpacityRenderLayerIdentifier-KXPlayerVisualization",
                 "KXShadowAndOpacityRenderLayerIdentifier",
                 "KXShadowAndOpacityRenderLayerIdentifier-KXObjectListPaletteVisualization",
                 "KXEffectPlaceholderRenderLayerIdentifier-KXImageObjectCropVisualization" })
            if (KXGenericVisualization::renderLayerForIdentifierForQuorObject(id, object.get()).get() == layer)
                return std::string(id);
        return std::string("?");
    };
    // Editor and palette have no show/hide layer; the palette's shadow layer is its own.
    EXPECT_EQ(identifierOf(editorRenderer->rootRenderLayer()), "KXShadowAndOpacityRenderLayerIdentifier");
    EXPECT_EQ(identifierOf(paletteRenderer->rootRenderLayer()),
        "KXShadowAndOpacityRenderLayerIdentifier-KXObjectListPaletteVisualization");
    // The palette draws without the object's opacity.
    auto* editorShadow = objectCast<KXShadowAndOpacityRenderLayer>(editorRenderer->rootRenderLayer());
    auto* paletteShadow = objectCast<KXShadowAndOpacityRenderLayer>(paletteRenderer->rootRenderLayer());
    // Both casts have to succeed before the opacity layers are read; a root of another class would
    // give null here.
    ASSERT_TRUE(editorShadow && paletteShadow);
    EXPECT_TRUE(editorShadow->opacityRenderLayer());
    EXPECT_FALSE(paletteShadow->opacityRenderLayer());
    EXPECT_EQ(identifierOf(playerRenderer->rootRenderLayer()),
        "KXShowHideTransitionRenderLayerIdentifier-KXPlayerVisualization");
    // The crop has neither show/hide nor shadow, nor border; it shares the picture layer.
    KXRenderLayer* cropRoot = cropRenderer->rootRenderLayer();
    EXPECT_EQ(identifierOf(cropRoot), "KXEffectPlaceholderRenderLayerIdentifier-KXImageObjectCropVisualization");
    // The crop's root holds the clip layer, whose only sublayer is the picture. A count of 1 shows
    // that the border layer, which would sit next to it, was left out.
    KXRenderLayer* cropClip = cropRoot->renderSublayerAtIndex(0);
    ASSERT_TRUE(cropClip);
    EXPECT_EQ(cropClip->renderSublayerCount(), 1u);
    auto image
        = KXGenericVisualization::renderLayerForIdentifierForQuorObject("KXImageRenderLayerIdentifier", object.get());
    // Compared by address: the crop must hold the very layer registered for the object, not an
    // equal one.
    EXPECT_EQ(cropClip->renderSublayerAtIndex(0), image.get());

    // The editor's tree draws the picture.
    auto drawn = flippedBitmap(40, 20);
    drawLayer(editorRenderer->rootRenderLayer(), drawn.get(), { 0, 0, 40, 20 });
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 5, 2), (std::array<int, 4> { 0, 0, 255, 255 }));

    // Without picture attributes there is no tree at all, shadow and opacity notwithstanding.
    auto vector = KXUserObject::defaultObject<VectorStandIn>();
    auto none = plat::make<KXImageObjectVisualization>(vector.get(), &KXVisualization::protocol());
    // The vector object does have shadow and opacity attributes, so a tree made of just those
    // layers would be possible; the expected answer is still null.
    EXPECT_FALSE(none->buildRenderLayerTreeWithVisualizationOptions({}));
}

TEST(RenderVectorLayers, TheAdjustmentFactorKeepsTheStrokeInsideTheBounds)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<VectorStandIn>();
    object->lineWidth = 8;
    object->factor = 2;
    // The first part draws through the whole tree of the visualization and not just the vector
    // layer, so the outer layers must not shift or clip the stroke either.
    auto visualization = plat::make<KXVectorGraphicsObjectVisualization>(object.get(), &KXVisualization::protocol());
    auto renderer = visualization->queryRenderer();
    ASSERT_TRUE(renderer->rootRenderLayer());
    // 8 · 0.5 · 2 leaves nothing of 10 × 10, so the width becomes 10 / 2 − 0.0001 and the
    // stroke fills the square without leaving it.
    auto drawn = flippedBitmap(20, 20);
    drawLayer(renderer->rootRenderLayer(), drawn.get(), { 0, 0, 20, 20 });
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 0, 0)[2], 255);
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 9, 9)[2], 255);
    // Columns and rows 0 to 9 are the square; 10 is the first pixel outside. Paint there would
    // mean the stroke had left the bounds.
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 10, 5)[3], 0);
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 5, 10)[3], 0);

    // Without the factor the stroke leaves the bounds, and the bounding region covers it.
    object->factor = 0;
    auto layer = KXVectorGraphicsObjectRenderLayer::make(object.get());
    // Half of the width of 8 lies outside the outline: the square grows by 4 on each side, from −4
    // to 14, hence 18 × 18. The region may be larger but not smaller, or repainting would leave
    // parts of the stroke behind.
    EXPECT_TRUE(plat::rectContainsRect(layer->boundingRegion()->boundingRect(), { -4, -4, 18, 18 }));

    // The hit-testing layer strokes in white whatever the colour.
    object->stroke = plat::Color::createDeviceRGB(1, 0, 0, 0.1);
    auto hit = KXHitTestingVectorGraphicsObjectRenderLayer::make(object.get());
    auto white = flippedBitmap(20, 20);
    {
        plat::CurrentGraphicsContextScope scope(white.get());
        // Moves the square's corner to pixel (5, 5), so that the part of the stroke left of and
        // above the bounds is in the bitmap too. The region starts at (−5, −5) to match, and the
        // tested pixel lies on the outline itself.
        white->translateCTM(5, 5);
        hit->drawRegionWithDelegate(KXRegion::regionWithRect({ -5, -5, 20, 20 }).get(), nullptr);
    }
    EXPECT_EQ(renderTestPixelAt(white.get(), 5, 5), (std::array<int, 4> { 255, 255, 255, 255 }));
}

TEST(RenderVectorLayers, TheFourOrdersOfFillAndStroke)
{
    plat::AutoreleasePool pool;
    auto object = plat::make<PathStandIn>();
    // Two to either side of the outline at 4, so the left edge of the stroke covers x from 2 to 6.
    object->path->setLineWidth(4);
    auto green = plat::make<KXColor>();
    green->setSolid(true);
    green->setStartColor(plat::Color::createDeviceRGB(0, 1, 0, 1));
    object->fill = green;
    const std::array<int, 4> none { 0, 0, 0, 0 }, red { 0, 0, 255, 255 }, greenPixel { 0, 255, 0, 255 };
    struct Case {
        int32_t style;
        double strokeAlpha;
        // Three samples in row 10 tell the orders apart. The centre sees only the fill, x = 2 only
        // the stroke, and x = 5 both, where the colour drawn last wins: red for fill then stroke,
        // green for stroke then fill.
        std::array<int, 4> centre, outerEdge, innerEdge;
    };
    // The stroke is 4 wide on the outline at 4: the outer half at x = 2..3, the inner at 4..5.
    for (const Case& c : { Case { KXVectorRenderStyleFill, 1, greenPixel, none, greenPixel },
             Case { KXVectorRenderStyleStroke, 1, none, red, red },
             Case { KXVectorRenderStyleFillThenStroke, 1, greenPixel, red, red },
             Case { KXVectorRenderStyleStrokeThenFill, 1, greenPixel, red, greenPixel },
             Case { KXVectorRenderStyleStroke, 0, none, none, none },
             Case { KXVectorRenderStyleFillThenStroke, 0, greenPixel, none, greenPixel } }) {
        SCOPED_TRACE(c.style);
        // A stroke with zero alpha must look the same as none, so the last two cases expect the
        // fill alone, or nothing.
        object->stroke = plat::Color::createDeviceRGB(1, 0, 0, c.strokeAlpha);
        auto layer = KXGenericVectorRenderLayer::make(object.get(), c.style);
        ASSERT_TRUE(layer);
        auto drawn = renderTestBitmap(20, 20);
        drawLayer(layer.get(), drawn.get(), { 0, 0, 20, 20 });
        EXPECT_EQ(renderTestPixelAt(drawn.get(), 10, 10), c.centre);
        EXPECT_EQ(renderTestPixelAt(drawn.get(), 2, 10), c.outerEdge);
        EXPECT_EQ(renderTestPixelAt(drawn.get(), 5, 10), c.innerEdge);
    }
    EXPECT_FALSE(KXGenericVectorRenderLayer::make(plat::make<plat::Object>().get()));
}

TEST(RenderVectorLayers, LinesDrawTheirEndingsShapesNever)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<VectorStandIn>();
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 10, 20 });
    path->lineToPoint({ 40, 20 });
    object->path = path;
    object->lineWidth = 2;
    object->head = plat::make<KXVectorGraphicsLineEnding>();
    // The key picks the arrow from the catalogue of line endings; the ending's outline comes from
    // there and not from this test.
    object->head->setInfoObjectKey("FilledArrow");
    // The layer's origin is the path's bounds' corner (10, 20); the catalogue's filled arrow (4 × 3
    // at scale 4) points back out of the line from its head: 16 long, 6 to either side.
    for (bool shape : { false, true }) {
        object->shape = shape;
        auto layer = KXVectorGraphicsObjectRenderLayer::make(object.get());
        auto drawn = renderTestBitmap(60, 20);
        {
            plat::CurrentGraphicsContextScope scope(drawn.get());
            // Puts the line's start at device (20, 10), which leaves 20 pixels to its left for the
            // arrow. The region undoes the shift, so that it covers the whole 60 × 20 bitmap.
            drawn->translateCTM(20, 10);
            layer->drawRegionWithDelegate(KXRegion::regionWithRect({ -20, -10, 60, 20 }).get(), nullptr);
        }
        // The line runs along device y = 10 from x = 20; the pixel (12, 12) lies beside it, inside
        // the arrow.
        EXPECT_EQ(renderTestPixelAt(drawn.get(), 12, 20 - 1 - 12)[3], shape ? 0 : 255) << "shape " << shape;
        // Checked for both values of shape, so a missing arrow cannot be put down to nothing
        // having been drawn. The line is 2 wide and covers y from 9 to 11, which includes this
        // pixel.
        EXPECT_EQ(renderTestPixelAt(drawn.get(), 35, 20 - 1 - 10)[3], 255) << "the line itself";
    }
    // The bounding region covers the endings' outlines.
    object->shape = false;
    object->lineWidth = 8;
    auto layer = KXVectorGraphicsObjectRenderLayer::make(object.get());
    // The rectangle is the arrow's extent from above: 16 back from the line's start and 6 to
    // either side. Only containment is asked for, as the region also has to take in the line.
    EXPECT_TRUE(plat::rectContainsRect(layer->boundingRegion()->boundingRect(), { -16, -6, 16, 12 }));
}

// The layer asks for the endings with the additional scale log2 of the line width above 1, else 1
// (width 8: 3).
TEST(RenderVectorLayers, TheEndingsAdditionalScaleFollowsTheLineWidth)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<VectorStandIn>();
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 10, 20 });
    path->lineToPoint({ 40, 20 });
    object->path = path;
    object->shape = false;
    object->head = plat::make<KXVectorGraphicsLineEnding>();
    object->head->setInfoObjectKey("FilledArrow");
    // The logarithms are −1, 0, 1 and 3, so the first two are raised to 1, width 2 sits just on
    // the limit and width 8 gives 3.
    for (auto [width, scale] :
        { std::pair { 0.5, 1.0 }, std::pair { 1.0, 1.0 }, std::pair { 2.0, 1.0 }, std::pair { 8.0, 3.0 } }) {
        SCOPED_TRACE(width);
        object->lineWidth = width;
        auto layer = KXVectorGraphicsObjectRenderLayer::make(object.get());
        auto drawn = renderTestBitmap(60, 20);
        {
            plat::CurrentGraphicsContextScope scope(drawn.get());
            drawn->translateCTM(20, 10);
            layer->drawRegionWithDelegate(KXRegion::regionWithRect({ -20, -10, 60, 20 }).get(), nullptr);
        }
        // Read after drawing, because it is the layer that sets the scale on the ending. The
        // ending is shared by all the widths, so each case also shows that the value of the one
        // before was replaced.
        EXPECT_DOUBLE_EQ(object->head->additionalScale(), scale);
        // The arrow beside the line's start is drawn at every width.
        EXPECT_EQ(renderTestPixelAt(drawn.get(), 12, 20 - 1 - 12)[3], 255);
    }
}

// A path is stroked only with a dash pattern: without one the line vanishes and its endings stay.
TEST(RenderVectorLayers, WithoutADashPatternOnlyTheEndingsAreDrawn)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<VectorStandIn>();
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 10, 20 });
    path->lineToPoint({ 40, 20 });
    object->path = path;
    object->lineWidth = 2;
    object->shape = false;
    object->head = plat::make<KXVectorGraphicsLineEnding>();
    object->head->setInfoObjectKey("FilledArrow");
    object->dash = nullptr;
    auto layer = KXVectorGraphicsObjectRenderLayer::make(object.get());
    auto drawn = renderTestBitmap(60, 20);
    {
        plat::CurrentGraphicsContextScope scope(drawn.get());
        drawn->translateCTM(20, 10);
        layer->drawRegionWithDelegate(KXRegion::regionWithRect({ -20, -10, 60, 20 }).get(), nullptr);
    }
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 12, 20 - 1 - 12)[3], 255) << "the arrow";
    // The same pixel is opaque in the test with a dash pattern, so only the missing pattern
    // accounts for the clear one here.
    EXPECT_EQ(renderTestPixelAt(drawn.get(), 35, 20 - 1 - 10)[3], 0) << "the line";
}

// The vector object itself: a 10 × 10 square set through its model (factor 2) with a line 8 wide
// strokes at 4.9999 along the square inset by half that, as Cairo draws it directly; without a
// dash pattern the fill is drawn and the outline is not.
TEST(RenderVectorLayers, TheVectorObjectStrokesInsideItsBoundsAndOnlyWithADash)
{
    plat::AutoreleasePool pool;
    auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        plat::BezierPath::bezierPathWithRect({ 0, 0, 10, 10 }).get(), { 0, 0 });
    ASSERT_TRUE(object);
    // The path is set through the model object, which is where the factor of 2 checked below is
    // found as well.
    object->vg()->setQuorBezierPath(plat::BezierPath::bezierPathWithRect({ 0, 0, 10, 10 }).get());
    object->vg()->setLineWidth(8);
    object->setStrokeColor(plat::Color::createDeviceRGB(1, 0, 0, 1).get());
    // The expected drawing below is worked out for a factor of 2, so the test stops here if the
    // object has another.
    ASSERT_EQ(object->vg()->quorDynamicStrokeWidthAdjustmentFactor(), 2u);
    auto layer = KXVectorGraphicsObjectRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    auto drawn = flippedBitmap(20, 20);
    drawLayer(layer.get(), drawn.get(), { 0, 0, 20, 20 });
    auto expected = flippedBitmap(20, 20);
    {
        // The width of 4.9999 replaces the requested 8. The path is inset by half of it, 2.49995,
        // and has sides of 5.0001, so the stroke's outer edge falls exactly on the 10 × 10 bounds
        // and its inner edges all but meet in the middle.
        const double width = 10.0 / 2 - 0.0001;
        auto square = plat::MutablePath::create();
        square->addRect({ width / 2, width / 2, 10 - width, 10 - width });
        expected->setStrokeColorWithColor(plat::Color::createDeviceRGB(1, 0, 0, 1).get());
        expected->setLineWidth(width);
        expected->addPath(*square);
        expected->strokePath();
    }
    int off = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const auto a = renderTestPixelAt(drawn.get(), x, y), b = renderTestPixelAt(expected.get(), x, y);
            // Counts the channels that differ by more than 2 out of 255, which leaves room for
            // rounding in the smoothing. One result for all 1600 channels keeps a failure to a
            // single message.
            for (size_t i = 0; i < 4; ++i) off += std::abs(a[i] - b[i]) > 2;
        }
    EXPECT_EQ(off, 0);

    // Without a pattern: the fill only.
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(plat::Color::createDeviceRGB(0, 1, 0, 1));
    object->setBackgroundGraphics(fill.get());
    // Only the pattern is taken away; the red stroke colour and the width of 8 are still set.
    object->vg()->setLineDashInfo(nullptr);
    auto undashed = KXVectorGraphicsObjectRenderLayer::make(object.get());
    auto plain = flippedBitmap(20, 20);
    drawLayer(undashed.get(), plain.get(), { 0, 0, 20, 20 });
    EXPECT_EQ(renderTestPixelAt(plain.get(), 5, 5), (std::array<int, 4> { 0, 255, 0, 255 }));
    // The fill covers the inset square, which starts about 2.5 in from the bounds. Pixel (1, 1) is
    // thus inside the 10 × 10 bounds but belongs to the outline alone, and it stays clear when
    // that is not stroked.
    EXPECT_EQ(renderTestPixelAt(plain.get(), 1, 1)[3], 0) << "no outline";
}

TEST(RenderOverlayView, TheDrawingDelegateHearsAfterEveryDraw)
{
    plat::AutoreleasePool pool;
    // Records the view passed with each call, so the test can check both how often the delegate
    // was called and for which view.
    struct Listener : KXOverlayViewDrawingDelegate {
        void overlayViewDidDraw(KXOverlayView* view) override { heard.push_back(view); }
        std::vector<KXOverlayView*> heard;
    } listener;
    auto view = KXOverlayView::create({});
    // Drawn with no delegate set. This must work, and it must not show up in the list later.
    view->drawRect({});
    view->setDrawingDelegate(&listener);
    view->drawRect({ 0, 0, 1, 1 });
    view->drawRect({ 0, 0, 1, 1 });
    EXPECT_EQ(listener.heard, (std::vector<KXOverlayView*> { view.get(), view.get() }));
    // A delegate that does not listen changes nothing.
    KXOverlayViewDrawingDelegate silent;
    view->setDrawingDelegate(&silent);
    view->drawRect({ 0, 0, 1, 1 });
    // The count stays at 2: setting a delegate replaces the one before, which hears no more of the
    // view.
    EXPECT_EQ(listener.heard.size(), 2u);
}
