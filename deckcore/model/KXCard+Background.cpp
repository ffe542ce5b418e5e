// The card's painted background: the editable bitmap above the background graphics, kept at the
// card's size, filled, erased, given imported pictures and objects drawn onto it. The picture
// lives in the card's editable-image unit, which stores it and records every edit for undo.
// Drawing objects onto it goes through their visualizations (KXCard+BackgroundDrawing.cpp).
#include "deckcore/model/KXCard.h"
#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTDefines.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "platform/foundation/Unarchiver.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Format.h"

#include <cmath>

namespace {

// A working bitmap holding `image` drawn over `size`; null when no bitmap of that size can be
// made (one beyond the working-bitmap bound is refused rather than tried).
plat::Ref<BTCGBitmapLayer> bitmapLayerDrawing(BTCGImage* image, plat::Size size)
{
    plat::Ref<plat::BitmapContext> context = BTWorkingBitmapContextCreate(size);
    if (!context) return nullptr;
    // Without an image the bitmap is still made, with nothing drawn into it.
    if (image) image->drawInCGContextInRect(*context, plat::Rect(0, 0, size.width, size.height));
    return BTCGBitmapLayer::bitmapLayerWithCGContext(context.get(), nullptr, BTUndefinedValue, nullptr);
}

// The near-equality of stored values: within 0.0005 of the larger magnitude (1 for zero).
bool nearlyEqual(double value, double other) { return KXWithinRelativeTolerance(value, other, 0.0005); }

} // namespace

// MARK: The picture and its size

void KXCard::KXCard_setDefaultBackgroundIfNeeded()
{
    KXEditableImageNodeUnit* unit = editableBackground();
    // Only an empty unit gets the placeholder, so a painted picture is never replaced here.
    if (unit && !unit->hasImage()) unit->setImage(plat::make<KXCard_KXDefaultBackgroundImage>(cardSize()).get());
}

void KXCard::KXCard_cardSizeDidChange(plat::Size size)
{
    // A size of zero both ways is ignored, and the picture keeps the size it had.
    if (size.width == 0 && size.height == 0) return;
    auto* image = plat::query<BTCGImage>(backgroundImage());
    if (!image || image->imageSize() == size) return;
    // The placeholder has no painted pixels to stretch: it takes the new size in place, without
    // opening an edit.
    if (auto* placeholder = plat::objectCast<KXCard_KXDefaultBackgroundImage>(backgroundImage())) {
        placeholder->setImageSize(size);
        return;
    }
    // A painted background is stretched to the new size, never cut.
    plat::Ref<BTCGBitmapLayer> layer = bitmapLayerDrawing(image, size);
    // If no bitmap of the new size can be made, the old picture stays at its old size.
    if (!layer) return;
    // The stretched layer is handed over as the new image, and the edit is closed at once since
    // nothing more is drawn. The pair makes the resize one recorded edit.
    beginEditImage(layer.get());
    endEditImage();
}

// MARK: Editable image

bool KXCard::hasImage()
{
    KXEditableImageNodeUnit* unit = editableBackground();
    return unit && unit->hasImage();
}

plat::Object* KXCard::queryImageWithRequiredProtocols(std::initializer_list<const plat::Protocol*> required)
{
    // The placeholder first, at the card's size: a bitmap made from it is white.
    if (!backgroundImage()) return nullptr;
    return editableBackground()->queryImageWithRequiredProtocols(required);
}

void KXCard::beginEditImageInRect(plat::Object* image, const plat::Rect& rect)
{
    // The result is not used. The call is there for the placeholder, so that the unit has a
    // picture before the edit opens.
    backgroundImage();
    if (KXEditableImageNodeUnit* unit = editableBackground()) {
        // One edit at a time: each begin has to be matched by endEditImage before the next begin.
        QUOR_ASSERT(!unit->isImageBeingEdited(), "edits of the background do not nest");
        unit->beginEditImageInRect(image, rect);
    }
}

void KXCard::beginEditImage(plat::Object* image)
{
    backgroundImage();
    if (KXEditableImageNodeUnit* unit = editableBackground()) {
        QUOR_ASSERT(!unit->isImageBeingEdited(), "edits of the background do not nest");
        unit->beginEditImage(image);
    }
}

void KXCard::endEditImage()
{
    KXEditableImageNodeUnit* unit = editableBackground();
    // Without an open edit this does nothing, so an extra call does no harm.
    if (unit && unit->isImageBeingEdited()) unit->endEditImage();
}

// MARK: Filling and erasing

void KXCard::fillBackgroundWithColor(const plat::Color* color)
{
    plat::Object* object = queryImageWithRequiredProtocols({ &BTCocoaMutableImage::protocol() });
    auto* image = plat::query<BTCocoaMutableImage>(object);
    if (!image) return;
    // Holds the image until both edits are closed, even if the unit lets go of it in between.
    plat::Ref<plat::Object> keep(object);
    const plat::Rect whole(plat::Point(), image->imageSize());
    // The unit's edit opens before a pixel changes, so that it can record the earlier picture. The
    // image's own editing opens inside it and supplies the current graphics context; the two close
    // in reverse order.
    beginEditImageInRect(object, whole);
    image->beginCocoaEditing();
    // Without a context nothing is drawn, but both edits are still closed below.
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) {
        context->saveGState();
        context->setFillColorWithColor(color);
        context->fillRect(whole);
        context->restoreGState();
    }
    image->endCocoaEditing();
    endEditImage();
}

void KXCard::eraseBackgroundWithColor(const plat::Color* color)
{
    // A missing colour means white. The temporary reference lasts until the call returns, so the
    // raw pointer stays valid throughout.
    fillBackgroundWithColor(color ? color : plat::Color::white().get());
}

std::optional<plat::Ref<plat::Color>> KXCard::toolEraserColor()
{
    const plat::Value stored
        = plat::UserDefaults::standardUserDefaults()->objectForKey(KXToolEraserColorPreferencesKey);
    // There are three answers: no value when nothing is stored, a null colour when something is
    // stored that gives no colour, and otherwise the colour. Callers treat the first two
    // differently: an erasing import fills with white for the first and does not fill for the
    // second.
    if (stored.isNull()) return std::nullopt;
    if (!stored.isData()) return plat::Ref<plat::Color>();
    // Colours only: the archive holds the colour's stored dictionary (or a colour object).
    plat::Error error;
    plat::Value value = plat::Unarchiver::unarchivedValue(stored.asData(), { EXColorClassName }, &error);
    if (auto* color = value.asObject<plat::Color>()) return plat::Ref<plat::Color>(color);
    if (value.isDictionary() && value["EXClassName"] == plat::Value(EXColorClassName))
        return colorWithExtraDictionary(value);
    // Only a failed decoding is logged. An archive that decodes to something other than a colour
    // ends in the null colour without a message.
    if (value.isNull()) plat::logFormat("The eraser colour cannot be read: %@", { error.description() });
    return plat::Ref<plat::Color>();
}

void KXCard::fillBackgroundWithEraserColorIfNeeded()
{
    std::optional<plat::Ref<plat::Color>> eraser = toolEraserColor();
    // Both kinds of missing colour leave the background as it is.
    if (!eraser || !*eraser) return;
    // The converted colour serves only the test for white; the fill below uses the stored one. A
    // colour that cannot be converted skips the test and is filled.
    plat::Ref<plat::Color> rgb
        = (*eraser)->convertedTo(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB));
    if (rgb && rgb->numberOfComponents() == 4) {
        std::span<const double> c = rgb->components();
        // White needs no fill, and near white counts as white: 0.9996 is within 0.0005 of 1, while
        // 0.999 is not.
        if (nearlyEqual(c[0], 1) && nearlyEqual(c[1], 1) && nearlyEqual(c[2], 1)) return;
    }
    fillBackgroundWithColor(eraser->get());
}

// MARK: Drawing objects into the background

plat::AffineTransform KXCard::KXCard_cardToBackgroundPicture(plat::Size pictureSize)
{
    const plat::Rect onCard = imageRect();
    // A picture without width or height gets scale 1 on that axis, which avoids dividing by zero.
    const double sx = pictureSize.width != 0 ? onCard.size.width / pictureSize.width : 1;
    const double sy = pictureSize.height != 0 ? onCard.size.height / pictureSize.height : 1;
    // The matrix maps picture to card with the y axis flipped, and its inverse is returned. For a
    // 200 x 100 picture shown at (0, 0, 400, 200) both scales are 2: card point (0, 200) becomes
    // (0, 0) in the picture, and (400, 0) becomes (200, 100).
    return plat::transformInvert({ sx, 0, 0, -sy, onCard.origin.x, onCard.origin.y + onCard.size.height });
}

// MARK: Importing a picture

plat::Rect KXCard::importDestinationRect(plat::Size background, plat::Size picture, uint64_t option)
{
    const double W = background.width, H = background.height, w = picture.width, h = picture.height;
    // Width over height of the picture (r) and of the background (R). Comparing them tells which
    // side limits the scaling; a zero height gives 0 instead of a division by zero.
    const double r = h != 0 ? w / h : 0, R = H != 0 ? W / H : 0;
    // The largest size of the picture's shape that stays inside. For 200 x 100 on 400 x 300, r is
    // 2 and R about 1.33, so the width limits: 400 x 200.
    auto fit = [&] { return r > R ? plat::Size(W, r != 0 ? W / r : 0) : plat::Size(r * H, H); };
    plat::Size size;
    switch (option) {
    case KXImageScalingFit:
        size = fit();
        break;
    case KXImageScalingReducedFit: {
        const plat::Size fitted = fit();
        // Both sides shrink by the same factor, so the shape is kept and the smaller result is
        // centred below.
        size = plat::Size(fitted.width * 0.57735026, fitted.height * 0.57735026);
        break;
    }
    case KXImageScalingFill:
        // The comparison is turned round, so the picture covers the background and may overhang.
        // 200 x 100 on 400 x 300 becomes 600 x 300, placed at x = -100.
        size = R > r ? plat::Size(W, r != 0 ? W / r : 0) : plat::Size(r * H, H);
        break;
    case KXImageScalingStretch:
        return plat::Rect(0, 0, W, H);
    case KXImageScalingCentre:
        size = picture;
        break;
    case KXImageScalingCentreShrinkingToFit:
        // Shrinks but never enlarges: on 400 x 300 a 500 x 100 picture becomes 400 x 80, while 200
        // x 100 keeps its size.
        size = (w > W || h > H) ? fit() : picture;
        break;
    default:
        // An option without a case, tiling included, gives an empty rectangle, which the importer
        // does not draw into.
        return {};
    }
    // Only the origin is rounded to whole units; the size may keep a fraction.
    return plat::Rect(std::round((W - size.width) / 2), std::round((H - size.height) / 2), size.width, size.height);
}

void KXCard::importBackgroundFromImageImageScalingOptionEraseBackground(
    plat::PlatformImage* image, uint64_t option, bool erase)
{
    // A point that is not a number tells the shared import to place the picture by the option.
    KXCard_importBackgroundFromImageToPointImageScalingOptionEraseBackground(
        image, plat::Point(NAN, NAN), option, erase);
}

void KXCard::importBackgroundFromImageToPointEraseBackground(plat::PlatformImage* image, plat::Point point, bool erase)
{
    // With a real point the option is not consulted, so the value passed for it only fills the
    // argument.
    KXCard_importBackgroundFromImageToPointImageScalingOptionEraseBackground(image, point, UINT64_MAX, erase);
}

void KXCard::KXCard_importBackgroundFromImageToPointImageScalingOptionEraseBackground(
    plat::PlatformImage* picture, plat::Point point, uint64_t option, bool erase)
{
    if (!picture) return;
    plat::Object* object = queryImageWithRequiredProtocols({ &BTCocoaMutableImage::protocol() });
    auto* image = plat::query<BTCocoaMutableImage>(object);
    if (!image) return;
    plat::Ref<plat::Object> keep(object);
    plat::Ref<plat::PlatformImage> keepPicture(picture);
    const plat::Size background = image->imageSize(), size = picture->size();
    plat::Rect destination;
    // Only x is tested, so it alone decides between placing by point and placing by option. A
    // placed picture keeps its own size.
    if (!std::isnan(point.x))
        destination = plat::Rect(std::round(point.x), std::round(point.y), size.width, size.height);
    else
        destination = importDestinationRect(background, size, option);
    const plat::Rect whole(plat::Point(), background);

    // The whole background is declared as the edited area, since erasing and tiling can reach
    // beyond the picture's own rectangle.
    beginEditImageInRect(object, whole);
    image->beginCocoaEditing();
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) {
        // Saved and restored so that the fill colour and the tiling clip do not remain in the
        // context.
        context->saveGState();
        if (erase) {
            std::optional<plat::Ref<plat::Color>> eraser = toolEraserColor();
            // Nothing stored means white here, whereas a stored value that gives no colour leaves
            // the reference null.
            plat::Ref<plat::Color> colour = eraser ? *eraser : plat::Color::white();
            // Stored bytes that hold no colour fill nothing.
            if (colour) {
                context->setFillColorWithColor(colour.get());
                context->fillRect(whole);
            }
        }
        if (std::isnan(point.x) && option == KXImageScalingTile) {
            // The picture repeated from the origin over the whole background; pictures too small
            // to repeat within reason (under a pixel, or more than a million cells) draw nothing.
            if (size.width >= 1 && size.height >= 1
                && std::ceil(background.width / size.width) * std::ceil(background.height / size.height) <= 1e6) {
                // The last column and row usually run past the edge, and the clip cuts them off.
                context->clipToRect(whole);
                for (double y = 0; y < background.height; y += size.height)
                    for (double x = 0; x < background.width; x += size.width)
                        picture->drawInRect(*context, plat::Rect(x, y, size.width, size.height));
            }
        } else if (destination.size.width != 0 && destination.size.height != 0) {
            picture->drawInRect(*context, destination);
        }
        context->restoreGState();
    }
    image->endCocoaEditing();
    endEditImage();
}

// MARK: Solid colour

plat::Ref<plat::Color> KXCard::quorSolidColor()
{
    auto* color = plat::objectCast<KXColor>(backgroundGraphics());
    // Background graphics of another kind, or a KXColor that is not solid, give null.
    return color && color->isQuorSolid() ? color->quorSolidColor() : nullptr;
}

void KXCard::setQuorDroppedSolidColor(plat::Color* color)
{
    if (!color) return;
    // Holds the card until the setter has returned, in case the change releases the last other
    // reference to it.
    plat::Ref<KXCard> keep(this);
    // The query asks for graphics with the colour interface; if the answer is not a KXColor, the
    // dropped colour is ignored.
    if (auto* fill = plat::objectCast<KXColor>(queryBackgroundGraphicsInterface(&KXColorInterface())))
        fill->setQuorSolidColor(color);
}
