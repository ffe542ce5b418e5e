// The saved-stack scene: three cards of painted backgrounds, overlapping shapes, a picture with a
// transparent hole at half opacity casting a blurred shadow, a group object on two cards, an invert
// effect object over two shapes and a text object, which comes back from the package as a
// rotatable text view. The model builds it and saves it as a package; `Reference` draws the same
// scene straight with the graphics layer (the text's glyphs with the text engine, which draws them
// in the pipeline too: the text-objects stack holds text drawing to Pango's), so that whatever
// draws a card through the pipeline (a bitmap, a card view in a window) can be compared with it.
#pragma once

#include "DocumentTestSupport.h"
#include "RenderTestSupport.h"
#include "deckcore/effects/KXEffectObject.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/render/KXShadowMaskBlur.h"
#include "deckcore/text/KXLayoutManager.h"
#include "deckcore/text/KXTextObject.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/text/Font.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"
#include "tests/support/CardRendering.h"

#include <cmath>
#include <filesystem>

namespace savedscene {

constexpr double kCardWidth = 640, kCardHeight = 480;
// The largest difference of a byte the two ways of drawing may show (rounding of alphas and of
// the blur's division).
constexpr int kTolerance = 2;

struct RGBA {
    double r, g, b, a = 1;
};

// One object of the scene, as the model is given it and as the reference draws it. Frames are in
// card coordinates (the origin at the top left, y down).
struct SceneObject {
    enum Kind { Shape, Picture, InvertEffect, Text } kind;
    plat::Rect frame;
    bool oval = false; // shapes: an ellipse in the frame, else a rectangle
    RGBA fill {}, stroke {};
    double lineWidth = 0;
    float opacity = 1;
    bool shadow = false;
    bool group = false;
};

inline const plat::Size kShadowOffset { 5, 5 };
constexpr float kShadowBlur = 4, kShadowOpacity = 0.6f;

// The two group cards share their painted background (a unit of the group).
constexpr size_t kPaintingOfCard[3] = { 0, 0, 2 };

// Card 1 and card 2 share the group object (first on both); the picture on card 1 is at half
// opacity with a shadow; on card 3 the effect object inverts the two shapes placed before it.
inline std::vector<std::vector<SceneObject>> sceneCards()
{
    const SceneObject group { SceneObject::Shape, { 40, 30, 120, 80 }, false, { 0.1, 0.3, 0.9 }, { 0, 0, 0 }, 2, 1,
        false, true };
    return {
        {
            group,
            { SceneObject::Shape, { 220, 60, 160, 120 }, true, { 0.9, 0.2, 0.1 }, { 0.3, 0, 0 }, 3 },
            { SceneObject::Shape, { 300, 120, 150, 100 }, false, { 0.2, 0.8, 0.3 }, { 0, 0.2, 0 }, 4 },
            { SceneObject::Picture, { 80, 250, 160, 120 }, false, {}, {}, 0, 0.5f, true },
            { SceneObject::Text, { 420, 300, 160, 40 } },
        },
        {
            group,
            { SceneObject::Shape, { 260, 200, 200, 140 }, true, { 0.95, 0.8, 0.1 }, { 0.2, 0.2, 0.2 }, 1 },
        },
        {
            { SceneObject::Shape, { 120, 100, 200, 150 }, false, { 1, 0.9, 0.2 }, { 0, 0, 0.4 }, 2 },
            { SceneObject::Shape, { 270, 190, 180, 140 }, true, { 0.5, 0.1, 0.6 }, { 0, 0, 0 }, 2 },
            { SceneObject::InvertEffect, { 200, 150, 200, 150 } },
            { SceneObject::Text, { 40, 400, 200, 40 } },
        },
    };
}

// What the text objects show: one line of DejaVu Sans 14 in black.
inline plat::Ref<plat::AttributedString> sceneText()
{
    return plat::AttributedString::create(
        u"Drawn on the card", { { plat::FontAttributeName, plat::Font::createWithName("DejaVuSans", 14) } });
}

inline plat::Ref<plat::Color> colorOf(const RGBA& c) { return plat::Color::createDeviceRGB(c.r, c.g, c.b, c.a); }

// The shape's outline in its own space (bounds at the origin).
inline plat::Ref<plat::BezierPath> outlineOf(const SceneObject& object)
{
    const plat::Rect bounds { { 0, 0 }, object.frame.size };
    return object.oval ? plat::BezierPath::bezierPathWithOvalInRect(bounds)
                       : plat::BezierPath::bezierPathWithRect(bounds);
}

// The painting of card `index`'s background, drawn in the picture's own space (y up).
inline void paintBackground(plat::GraphicsContext& context, size_t index)
{
    const double tint = 0.15 * double(index);
    for (int band = 0; band < 8; ++band) {
        context.setRGBFillColor(0.95 - 0.05 * band, 0.9 - tint, 0.8 + 0.02 * band, 1);
        context.fillRect({ 0, band * kCardHeight / 8, kCardWidth, kCardHeight / 8 });
    }
    context.setRGBFillColor(0.3, 0.6 - tint, 0.7, 1);
    context.fillEllipseInRect({ 480 - 100 * double(index), 40, 120, 90 });
}

// A 160 × 120 picture: a checked pattern with a transparent hole and a transparent right edge.
inline plat::Data picturePNG()
{
    auto bitmap = renderTestBitmap(160, 120);
    for (int y = 0; y < 120; y += 20)
        for (int x = 0; x < 140; x += 20) {
            const bool dark = (x / 20 + y / 20) % 2;
            bitmap->setRGBFillColor(dark ? 0.1 : 0.9, 0.4, dark ? 0.8 : 0.2, 1);
            bitmap->fillRect({ double(x), double(y), 20, 20 });
        }
    bitmap->setBlendMode(plat::BlendMode::Clear);
    bitmap->fillEllipseInRect({ 50, 30, 50, 50 });
    plat::Data png = bitmap->createImage()->encode(plat::ImageFileType::PNG);
    return png;
}

// MARK: The reference

// Draws straight with the graphics layer, in a bitmap whose user space is the card's.
class Reference {
public:
    // `effectRowsDown`: as a window draws effects (see drawInverted).
    explicit Reference(bool effectRowsDown = false)
        : bitmap_(testsupport::flippedCardBitmap({ kCardWidth, kCardHeight }))
        , effectRowsDown_(effectRowsDown)
    {
    }

    // The card at `scale` pixels per point, as a zoomed view shows it. Shadows and effects are
    // made at one pixel per point, so only cards without them compare at another scale.
    static Reference scaled(double scale)
    {
        Reference reference;
        reference.bitmap_ = testsupport::flippedCardBitmap({ kCardWidth * scale, kCardHeight * scale });
        reference.bitmap_->scaleCTM(scale, scale);
        reference.scale_ = scale;
        return reference;
    }

    plat::Ref<plat::BitmapContext> draw(size_t index, const std::vector<SceneObject>& objects)
    {
        // The painting is drawn in the picture's own space, which is the unflipped one.
        bitmap_->saveGState();
        bitmap_->concatCTM({ 1, 0, 0, -1, 0, kCardHeight });
        if (scale_ == 1) {
            paintBackground(*bitmap_, kPaintingOfCard[index]);
        } else {
            // The card keeps its painting as a picture of one pixel per point, which a zoomed
            // view enlarges.
            auto painting = renderTestBitmap(size_t(kCardWidth), size_t(kCardHeight));
            paintBackground(*painting, kPaintingOfCard[index]);
            bitmap_->drawImage({ 0, 0, kCardWidth, kCardHeight }, *painting->createImage());
        }
        bitmap_->restoreGState();

        std::vector<const SceneObject*> pending;
        for (const SceneObject& object : objects) {
            if (object.kind == SceneObject::InvertEffect) {
                drawInverted(pending, object.frame);
                pending.clear();
            } else {
                pending.push_back(&object);
            }
        }
        for (const SceneObject* object : pending) drawObject(*bitmap_, *object);
        return bitmap_;
    }

private:
    void drawObject(plat::BitmapContext& context, const SceneObject& object)
    {
        if (object.kind == SceneObject::Text) {
            drawText(context, object);
            return;
        }
        if (object.shadow) drawShadow(context, object);
        context.saveGState();
        context.setAlpha(object.opacity);
        drawContent(context, object);
        context.restoreGState();
    }

    // As a rotatable text view shows it: laid out in a container as wide as the object (with the
    // usual line-fragment padding), at the object's top left, cut at its bottom.
    static void drawText(plat::BitmapContext& context, const SceneObject& object)
    {
        auto storage = plat::TextStorage::createWithAttributedString(*sceneText());
        auto manager = KXLayoutManager::create();
        auto container = plat::TextContainer::create({ object.frame.size.width, 1e7 });
        manager->addTextContainer(container);
        storage->addLayoutManager(manager.get());
        context.saveGState();
        context.translateCTM(object.frame.origin.x, object.frame.origin.y);
        context.clipToRect({ { 0, 0 }, object.frame.size });
        {
            plat::CurrentGraphicsContextScope scope(&context);
            manager->drawGlyphsForGlyphRange(manager->glyphRangeForTextContainer(container.get()), { 0, 0 });
        }
        context.restoreGState();
        storage->removeLayoutManager(manager.get());
    }

    void drawContent(plat::GraphicsContext& context, const SceneObject& object)
    {
        context.saveGState();
        context.translateCTM(object.frame.origin.x, object.frame.origin.y);
        const plat::Rect bounds { { 0, 0 }, object.frame.size };
        if (object.kind == SceneObject::Picture) {
            // Pictures draw upright in the flipped space.
            context.concatCTM({ 1, 0, 0, -1, 0, bounds.size.height });
            context.drawImage(bounds, *picture_);
        } else {
            auto outline = plat::MutablePath::create();
            outlineOf(object)->addToGraphicsPath(*outline);
            context.saveGState();
            context.addPath(*outline);
            context.clip();
            context.setFillColorWithColor(colorOf(object.fill).get());
            context.fillRect(bounds);
            context.restoreGState();
            context.setStrokeColorWithColor(colorOf(object.stroke).get());
            context.setLineWidth(object.lineWidth);
            context.addPath(*outline);
            context.strokePath();
        }
        context.restoreGState();
    }

    // The content's coverage moved by (h, −v), blurred by the plain loop of the mask kernel, and
    // black filled through it at the shadow's opacity times the object's.
    void drawShadow(plat::BitmapContext& context, const SceneObject& object)
    {
        const size_t width = context.width(), height = context.height();
        const size_t rowBytes = (width + 15) & ~size_t(15);
        std::vector<uint8_t> coverage(rowBytes * height, 0);
        {
            auto mask = plat::BitmapContext::create(
                coverage.data(), width, height, 8, rowBytes, nullptr, uint32_t(plat::ImageAlphaInfo::Only));
            mask->concatCTM({ 1, 0, 0, -1, 0, double(height) });
            mask->translateCTM(kShadowOffset.width, -kShadowOffset.height);
            drawContent(*mask, object);
        }
        const KXShadowMaskKernel kernel = KXShadowMaskKernel::make(kShadowBlur, kShadowBlur);
        std::vector<uint8_t> blurred(coverage.size(), 0);
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x) {
                int64_t sum = 0;
                for (int ky = 0; ky < kernel.height; ++ky)
                    for (int kx = 0; kx < kernel.width; ++kx) {
                        const long sx = long(x) + kx - kernel.width / 2, sy = long(y) + ky - kernel.height / 2;
                        if (sx < 0 || sy < 0 || sx >= long(width) || sy >= long(height)) continue;
                        sum += int64_t(kernel.weights[size_t(ky * kernel.width + kx)])
                            * coverage[size_t(sy) * rowBytes + size_t(sx)];
                    }
                blurred[y * rowBytes + x] = uint8_t(std::min<int64_t>(255, (sum + kernel.sum / 2) / kernel.sum));
            }
        const double decode[2] = { 1, 0 };
        auto image = plat::Image::createMask(width, height, 8, 8, rowBytes,
            plat::DataProvider::createWithData(plat::Data(std::move(blurred))), decode, true);
        context.saveGState();
        // Device space: the mask's rows run from the top like the bitmap's.
        context.concatCTM({ 1, 0, 0, -1, 0, double(height) });
        context.setAlpha(kShadowOpacity * object.opacity);
        context.setRGBFillColor(0, 0, 0, 1);
        const plat::Rect all { 0, 0, double(width), double(height) };
        context.clipToMask(all, *image);
        context.fillRect(all);
        context.restoreGState();
    }

    // The objects drawn as they are, then drawn again on their own into a bitmap of `area` (whole
    // points) at one pixel per point, their premultiplied colours inverted, and that laid over
    // them. The effect's bitmap has the card's y axis running up its rows (its transform only
    // moves the area's origin to the bitmap's), and curves rasterised upside down cover their
    // edge pixels a little differently: so does this one.
    void drawInverted(const std::vector<const SceneObject*>& objects, plat::Rect area)
    {
        auto layer = renderTestBitmap(size_t(area.size.width), size_t(area.size.height));
        // Drawn for a window, whose device rows run down as the card's y does, the effect's bitmap
        // is made the same way up.
        if (effectRowsDown_) layer->concatCTM({ 1, 0, 0, -1, 0, area.size.height });
        layer->translateCTM(-area.origin.x, -area.origin.y);
        for (const SceneObject* object : objects) {
            drawObject(*bitmap_, *object);
            drawObject(*layer, *object);
        }
        auto* bytes = static_cast<uint8_t*>(layer->data());
        for (size_t row = 0; row < layer->height(); ++row)
            for (size_t x = 0; x < layer->width(); ++x) {
                uint8_t* p = bytes + row * layer->bytesPerRow() + x * 4;
                for (int i = 0; i < 3; ++i) p[i] = uint8_t(p[3] - std::min(p[3], p[i]));
            }
        // Drawn in the card's flipped space, the bitmap's first row lands at the area's bottom,
        // where the card's y is largest: the way it was drawn (or turned back when drawn rows
        // down).
        if (!effectRowsDown_) {
            bitmap_->drawImage(area, *layer->createImage());
            return;
        }
        bitmap_->saveGState();
        bitmap_->translateCTM(area.origin.x, area.origin.y + area.size.height);
        bitmap_->scaleCTM(1, -1);
        bitmap_->drawImage({ { 0, 0 }, area.size }, *layer->createImage());
        bitmap_->restoreGState();
    }

    plat::Ref<plat::BitmapContext> bitmap_;
    bool effectRowsDown_ = false;
    double scale_ = 1;
    plat::Ref<plat::Image> picture_ = plat::Image::createWithData(picturePNG());
};

// MARK: The model

inline void place(plat::Object* object, plat::Rect frame)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object);
    ASSERT_TRUE(geometry);
    geometry->setSize(frame.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
}

inline plat::Ref<KXNode> modelObject(const SceneObject& object, KXNewMedia* picture)
{
    switch (object.kind) {
    case SceneObject::Shape: {
        auto shape
            = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outlineOf(object).get(), object.frame.origin);
        if (!shape) return nullptr;
        auto fill = plat::make<KXColor>();
        fill->setSolid(true);
        fill->setStartColor(colorOf(object.fill));
        shape->setBackgroundGraphics(fill.get());
        shape->setStrokeColor(colorOf(object.stroke).get());
        shape->setLineWidth(object.lineWidth);
        shape->setQuorOpacity(object.opacity);
        if (object.group) shape->cardObjectData()->setGroupObjectFlag(true);
        return shape;
    }
    case SceneObject::Picture: {
        auto image = KXImageObject::initWithMedia(picture);
        if (!image) return nullptr;
        place(image.get(), object.frame);
        image->setQuorOpacity(object.opacity);
        if (object.shadow) {
            image->setQuorShadowEnabled(true);
            image->setQuorShadowOffset(kShadowOffset);
            image->setQuorShadowBlurRadius(kShadowBlur);
            image->setQuorShadowOpacity(kShadowOpacity);
        }
        return image;
    }
    case SceneObject::InvertEffect: {
        auto effect = KXUserObject::defaultObject<KXEffectObject>();
        place(effect.get(), object.frame);
        effect->setEffectName("CIColorInvert");
        return effect;
    }
    case SceneObject::Text: {
        auto text = KXUserObject::defaultObject<KXTextObject>();
        text->setQuorHeightSetByUser(true);
        place(text.get(), object.frame);
        text->setQuorAttributedStringValue(*sceneText());
        return text;
    }
    }
    return nullptr;
}

inline void add(KXCard* card, const SceneObject& object, KXNewMedia* picture)
{
    plat::Ref<KXNode> made = modelObject(object, picture);
    ASSERT_TRUE(made);
    card->addChild(made.get());
}

inline void paint(KXCard* card, size_t index)
{
    auto painting = plat::PlatformImage::create({ kCardWidth, kCardHeight });
    ASSERT_TRUE(painting->lockFocus());
    paintBackground(*plat::currentGraphicsContext(), index);
    painting->unlockFocus();
    card->importBackgroundFromImageToPointEraseBackground(painting.get(), plat::Point(0, 0), false);
}

// The scene saved as a package at `path` and read back. Nothing made for the saving outlives it:
// what draws comes from the package. Document tests set the document type (DocumentTestBase).
inline plat::Ref<KXDocumentStoring> savedAndOpened(const std::filesystem::path& path)
{
    {
        plat::AutoreleasePool pool;
        auto document = documenttest::makeDocument<KXDocumentStoring>();
        // Building is one undoable step, as a user's edits would be several.
        plat::UndoManager* undo = document->undoManager();
        undo->setGroupsByEvent(false);
        undo->beginUndoGrouping();
        KXStack* stack = document->stack();
        stack->setQuorCardSize({ kCardWidth, kCardHeight });
        plat::Ref<KXNewMedia> picture = KXNewMedia::initWithDataNameType(picturePNG(), std::string("Hole.png"), "png");
        EXPECT_TRUE(picture);

        const auto cards = sceneCards();
        auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
        // The group object goes on the first card before the second card is made from it.
        for (const SceneObject& object : cards[0]) add(first, object, picture.get());
        first->makeNewGroupCard();
        EXPECT_EQ(stack->quorCount(), 2u);
        auto* second = plat::objectCast<KXCard>(stack->quorChildAtIndex(1));
        for (size_t i = 1; i < cards[1].size(); ++i) add(second, cards[1][i], picture.get());
        auto third = KXUserObject::defaultObject<KXCard>();
        stack->addChild(third.get());
        for (const SceneObject& object : cards[2]) add(third.get(), object, picture.get());
        for (size_t i : { 0, 2 }) paint(plat::objectCast<KXCard>(stack->quorChildAtIndex(i)), kPaintingOfCard[i]);
        undo->endUndoGrouping();

        plat::Error error;
        EXPECT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
            << error.description();
        document->close();
    }
    plat::Error error;
    auto opened = testsupport::openStackDocument(path, &error);
    EXPECT_TRUE(opened) << error.description();
    return opened;
}

} // namespace savedscene
