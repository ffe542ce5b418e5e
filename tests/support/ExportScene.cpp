/*
 * Builds a four-card stack in memory and, on request, saves it as a package on disk. The entry
 * point fills the stack's existing first card, then adds the second card, then a pair of group
 * cards, and stops at the first step that fails. Builders report failure as a non-empty string,
 * and an empty string means success. Media made along the way is collected in the Scene, which has
 * to outlive the save. The region functions at the end work only from the frame constants, so they
 * need no built stack and stay in step with the placement code.
 */
#include "tests/support/ExportScene.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/buttons/KXSystemPushButton.h"
#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/celmovie/KXGIFMovieObject.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObjectData.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXWebElementAttributes.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorBrushNodeUnit.h"
#include "deckcore/pictures/KXVectorBrushObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/coding/NSDictionary+EXValue.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/video/KXLiveObject.h"
#include "deckcore/web/KXWebObject.h"
#include "deckcore/web/KXYouTubeObject.h"
#include "deckcore/web/KXYouTubeRenderer.h"
#include "paintkit/paint/BTBrushTouchStorage.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "tests/support/ButtonsScene.h"
#include "tests/support/GifWriter.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <system_error>

namespace fs = std::filesystem;

namespace exportscene {

namespace {

// Maps an object's own space, with its origin at (0, 0), to the card. The turn is concatenated
// before the move, so the object turns about its own origin and then lands on the frame's origin.
// In the reverse order the frame's position would be swung around the card's corner as well.
plat::AffineTransform placement(plat::Rect frame, double degrees = 0)
{
    const plat::AffineTransform move = plat::transformMakeTranslation(frame.origin.x, frame.origin.y);
    if (degrees == 0) return move;
    return plat::transformConcat(plat::transformMakeRotation(degrees * std::numbers::pi / 180), move);
}

// The size is the unturned one, and the position and angle live only in the transform. An object
// without mutable geometry attributes is left as it is, with no error reported.
void place(plat::Object* object, plat::Rect frame, double degrees = 0)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object);
    if (!geometry) return;
    geometry->setSize(frame.size);
    geometry->setAffineTransform(placement(frame, degrees));
}

plat::Ref<plat::Color> rgb(double r, double g, double b, double a = 1)
{
    return plat::Color::createDeviceRGB(r, g, b, a);
}

// Only the start colour is set, as a solid fill needs no second one.
plat::Ref<KXColor> solid(double r, double g, double b)
{
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(rgb(r, g, b));
    return fill;
}

// The outline has to start at (0, 0), since the position comes from the frame's origin alone. An
// outline that already held the frame's position would bring it in a second time. Gives null when
// the object cannot be made, which the builders turn into a failure message.
plat::Ref<KXVectorGraphicsObject> shape(
    plat::BezierPath* outline, plat::Rect frame, KXColor* fill, plat::Color* stroke, double lineWidth, const char* name)
{
    auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outline, frame.origin);
    if (!object) return nullptr;
    object->setName(name);
    object->setBackgroundGraphics(fill);
    object->setStrokeColor(stroke);
    object->setLineWidth(lineWidth);
    return object;
}

plat::Ref<KXVectorGraphicsObject> rectangle(plat::Rect frame, KXColor* fill, const char* name)
{
    return shape(plat::BezierPath::bezierPathWithRect({ { 0, 0 }, frame.size }).get(), frame, fill,
        rgb(0.1, 0.1, 0.2).get(), 2, name);
}

plat::Ref<KXVectorGraphicsObject> oval(plat::Rect frame, KXColor* fill, const char* name)
{
    return shape(plat::BezierPath::bezierPathWithOvalInRect({ { 0, 0 }, frame.size }).get(), frame, fill,
        rgb(0.2, 0.1, 0.1).get(), 2, name);
}

// The picture and the block both get their shadow here, so the two share the same values.
void castShadow(KXShadowedObject* object)
{
    object->setQuorShadowEnabled(true);
    object->setQuorShadowOffset(plat::Size(5, -5));
    object->setQuorShadowBlurRadius(4);
    object->setQuorShadowOpacity(0.5f);
}

// Paints the card's background picture with `draw`, given the picture's own space (y up).
template <class Draw> bool paint(KXCard* card, Draw draw)
{
    // The picture is as large as the card and is imported at (0, 0), so it covers the whole
    // background.
    auto painting = plat::PlatformImage::create({ kCardWidth, kCardHeight });
    if (!painting || !painting->lockFocus()) return false;
    draw(*plat::currentGraphicsContext());
    // Drawing ends before the import, so that the card receives the finished picture and later
    // drawing no longer goes into it.
    painting->unlockFocus();
    card->importBackgroundFromImageToPointEraseBackground(painting.get(), plat::Point(0, 0), false);
    return true;
}

// A pale wash with soft bands and a zigzag: card 1's background.
void paintWash(plat::GraphicsContext& context)
{
    // The opaque wash goes first and covers the whole card; the translucent bands and the zigzag
    // are laid over it.
    context.setFillColorWithColor(rgb(0.96, 0.94, 0.86).get());
    context.fillRect({ 0, 0, kCardWidth, kCardHeight });
    // The bands start 100 apart but are 140 wide, so neighbours share 40 in x, and their heights
    // cycle through 190, 220 and 250. The last one runs from 520 to 660 and is cut off at the
    // card's edge, 640.
    for (int i = 0; i < 6; ++i) {
        context.setFillColorWithColor(rgb(0.9 - 0.05 * i, 0.8 - 0.04 * i, 0.55, 0.5).get());
        context.fillEllipseInRect({ 20.0 + 100 * i, 190.0 + 30 * (i % 3), 140, 40 });
    }
    context.setStrokeColorWithColor(rgb(0.5, 0.35, 0.2, 0.8).get());
    context.setLineWidth(5);
    context.beginPath();
    context.moveToPoint({ 10, 240 });
    // Twelve steps of 52 lead from x = 10 to x = 634, just inside the card. Odd points lie at 262
    // and even ones at 240, which makes the teeth.
    for (int i = 1; i <= 12; ++i) context.addLineToPoint({ 10 + 52.0 * i, 240.0 + (i % 2 ? 22 : 0) });
    context.strokePath();
}

// A gradient of blue to green in bands: the group's shared background.
void paintBands(plat::GraphicsContext& context)
{
    for (int i = 0; i < 8; ++i) {
        context.setFillColorWithColor(rgb(0.2, 0.4 + 0.05 * i, 0.8 - 0.06 * i).get());
        // The card's height is a double, so the division keeps fractions. With 480 each band is 60
        // high, and the eight bands meet without a gap.
        context.fillRect({ 0, i * kCardHeight / 8, kCardWidth, kCardHeight / 8 });
    }
}

// A picture of `width` × `height` in diagonal colour bands with a round hole, as PNG bytes.
plat::Data bandedPNG(size_t width, size_t height)
{
    auto bitmap
        = plat::BitmapContext::create(nullptr, width, height, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return {};
    // Eight equal bands fill the width: for 160 pixels each is 20 wide.
    const double band = double(width) / 8;
    for (int i = 0; i < 8; ++i) {
        bitmap->setRGBFillColor(0.15 + i * 0.1, 0.35, 0.85 - i * 0.09, 1);
        bitmap->fillRect({ i * band, 0, band, double(height) });
    }
    // Clear mode removes what is already painted, so the hole becomes transparent and the PNG
    // carries real alpha. Both sides of the ellipse come from the height, which keeps it round
    // whatever the width: for 160 × 120 it is 60 across, starting at x = 53.3 and y = 30.
    bitmap->setBlendMode(plat::BlendMode::Clear);
    bitmap->fillEllipseInRect({ double(width) / 3, double(height) / 4, double(height) / 2, double(height) / 2 });
    return bitmap->createImage()->encode(plat::ImageFileType::PNG);
}

// Draws into a bitmap of exactly side × side pixels and wraps it as the picture's representation,
// so the pixel size is fixed here. Gives null when no bitmap can be made; the caller checks for
// that before it makes media.
plat::Ref<plat::PlatformImage> solidPicture(double r, double g, double b, int side)
{
    auto context = plat::BitmapContext::create(
        nullptr, size_t(side), size_t(side), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) return nullptr;
    context->setRGBFillColor(r, g, b, 1);
    context->fillRect(plat::Rect(0, 0, side, side));
    plat::Ref<plat::PlatformImage> picture = plat::PlatformImage::create(plat::Size(side, side));
    picture->addRepresentation(plat::GraphicsImageRep::create(context->createImage().get()));
    return picture;
}

// Four 80 × 40 images of coloured bars, 0.2 s each.
plat::Data animatedGif()
{
    quortest::GifPicture picture;
    picture.width = 80, picture.height = 40;
    picture.globalColors = std::vector<uint32_t> { 0xFFFFFF, 0xD03020, 0x20A040, 0x2040C0, 0xE0C020, 0x202020, 0, 0 };
    for (int i = 0; i < 4; ++i) {
        quortest::GifFrame frame = quortest::GifFrame::filled(80, 40, 0);
        // The bars are 20 pixels wide and move on by one palette entry per frame: the first frame
        // shows entries 1, 2, 3, 4, the second 2, 3, 4, 5, and the third 3, 4, 5, 1. Each frame
        // therefore differs from the one before, and a test can tell them apart.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x) frame.indices[size_t(y * 80 + x)] = uint8_t(1 + (x / 20 + i) % 5);
        // Disposal 1 leaves the frame in place for the next one. Each frame covers the whole
        // picture, so nothing of an earlier one shows through.
        frame.disposal = 1;
        frame.delayHundredths = 20;
        picture.frames.push_back(std::move(frame));
    }
    return quortest::writeGif(picture);
}

// A spiral of dabs from a fixed start, drawn with the round brush.
plat::Ref<KXVectorBrushObject> brushStroke()
{
    auto storage = plat::make<BTBrushTouchStorage>();
    for (int i = 0; i < 120; ++i) {
        // t runs from 0 to exactly 1 over the 120 touches, which gives two full turns while the
        // radius grows from 6 to 56. The deviations below are also plain functions of i and t, so
        // each run yields the same stroke.
        const double t = i / 119.0, angle = t * 4 * std::numbers::pi, radius = 6 + 50 * t;
        BTBrushTouch touch;
        // The tool's space runs upwards, as a painting's does.
        touch.position = { 80 + radius * std::cos(angle), -(80 + radius * std::sin(angle)) };
        touch.sizeDeviation = { 0.1 * std::sin(i * 0.7), 0.1 * std::cos(i * 0.5) };
        touch.rotationAngleDeviation = 0.2 * std::sin(i * 0.3);
        touch.opacityDeviation = -0.2 * t;
        storage->addTouch(touch);
    }
    const plat::Dictionary settings { { "size", plat::Value(extraDictionaryWithSize(plat::Size(12, 8))) },
        { "drawColor", plat::Value(plat::Ref<plat::Object>(rgb(0.2, 0.55, 0.3))) },
        { "rotationAngle", plat::Value(0.4) }, { "displayName", "Round" } };
    // This first object only serves to measure the stroke, since the extent of the dabs depends on
    // the tool settings as well as on the touches. It gets a copy of the storage because the
    // original is shifted afterwards.
    auto measured = KXVectorBrushObject::initWithToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
        settings, plat::staticCast<BTBrushTouchStorage>(storage->copyObject()).get(), {}, false);
    const plat::Rect bounds = measured ? measured->brushUnit()->toolBoundingRect() : plat::Rect();
    // Moves the touches so that the measured bounds begin at (0, 0). The translation given to the
    // final object then puts the stroke's corner, not the spiral's centre, at kBrushOrigin. If
    // measuring failed, the bounds are empty and the touches stay where they are.
    storage->applyAffineTransform(plat::transformMakeTranslation(-bounds.origin.x, -bounds.origin.y));
    auto brush = KXVectorBrushObject::initWithToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
        settings, storage.get(), plat::transformMakeTranslation(kBrushOrigin.x, kBrushOrigin.y), false);
    if (brush) brush->setName(kBrushName);
    return brush;
}

// Makes a view with one font over the whole text. Rotatable text is switched on only for an angle
// other than 0, so the level texts keep the plain setting. The caller gives the view its name and
// adds it to the card.
plat::Ref<KXSystemTextView> textView(const std::string& text, double size, plat::Rect frame, double degrees)
{
    plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
    if (!view) return nullptr;
    view->setRotatableText(degrees != 0);
    place(view.get(), frame, degrees);
    view->setQuorText(*plat::MutableAttributedString::createWithUTF8(
        text, { { plat::FontAttributeName, plat::Font::createWithName("DejaVuSans", size) } }));
    return view;
}

// Does nothing when the object, its actor or the action is missing, so a lost action does not make
// the build fail. The link below checks its actor itself and does report it.
void addOn(KXUserObject* object, KXAction* action, KXActionEvent* event)
{
    if (object && object->actor() && action) object->actor()->addQuorActionForEvent(action, event);
}

// Returns an empty string on success, otherwise what could not be made. An early return leaves the
// objects added so far on the card, so a stack that failed is not fit for use.
std::string buildFirstCard(KXStack* stack, KXCard* card, const fs::path& moviePath, Scene& scene)
{
    card->setTitle("Everything");
    card->setComments("Every kind of object");
    if (!paint(card, paintWash)) return "card 1's background cannot be painted";

    // The picture: shadowed, a little transparent.
    auto pictureMedia = KXNewMedia::initWithDataNameType(bandedPNG(160, 120), std::string("Bands.png"), "png");
    auto picture = pictureMedia ? KXImageObject::initWithMedia(pictureMedia.get()) : nullptr;
    if (!picture) return "no picture";
    // The scene keeps a reference to the media until the stack is saved; the local one ends with
    // this function.
    scene.media.push_back(pictureMedia);
    picture->setName(kPictureName);
    place(picture.get(), kPictureFrame);
    castShadow(picture.get());
    if (auto* opacity = plat::query<KXMutableOpacityAttributes>(picture.get())) opacity->setQuorOpacity(0.8f);
    card->addChild(picture.get());

    // Vectors: a block that goes to the next card under a pointing hand, and a hidden oval.
    auto block = rectangle(kRectangleFrame, solid(0.2, 0.35, 0.75).get(), kRectangleName);
    // The oval stays in a local variable because the arrival action near the end of this function
    // needs its UID.
    auto hidden = oval(kHiddenFrame, solid(0.9, 0.5, 0.2).get(), kHiddenName);
    if (!block || !hidden) return "no vector objects";
    block->setComments("Goes on");
    block->setDraggable(true);
    castShadow(block.get());
    block->setQuorCursor(KXCursor::cursorNamed(KXPointingHandCursor));
    addOn(block.get(), plat::make<KXNextCardAction>().get(), KXActionEvent::click());
    hidden->setHidden(true);
    hidden->setLocked(true);
    card->addChild(block.get());
    card->addChild(hidden.get());
    auto brush = brushStroke();
    if (!brush) return "no brush stroke";
    card->addChild(brush.get());

    // Buttons: the system style, a design of the gallery (custom), a shape and a system push button.
    using buttonscene::SceneItem;
    const SceneItem systemItem { SceneItem::SystemButton, kSystemStyleButtonName, kSystemStyleButtonFrame,
        KXRegularSystemButtonType, "Regular", false, false, 0.35 };
    const SceneItem designItem { SceneItem::SystemButton, kDesignButtonName, kDesignButtonFrame,
        KXTexturedBackgroundSystemButtonType, "Design" };
    const SceneItem shapeItem { SceneItem::ShapeButton, kCustomButtonName, kCustomButtonFrame,
        KXExpandingAreaShapeButtonType, "Shape" };
    // The name goes into the message, so a failure tells which of the three styles could not be
    // made.
    for (const SceneItem& item : { systemItem, designItem, shapeItem }) {
        plat::Ref<KXNode> button = buttonscene::makeSceneObject(item);
        if (!button) return "no button " + item.name;
        card->addChild(button.get());
    }
    auto push = KXUserObject::defaultObject<KXSystemPushButton>();
    if (!push) return "no push button";
    push->setName(kPushButtonName);
    push->setTitle("Push");
    place(push.get(), kPushButtonFrame);
    addOn(push.get(), plat::make<KXPreviousCardAction>().get(), KXActionEvent::click());
    card->addChild(push.get());

    // Texts: one line, turned, and one holding a link.
    auto oneLine = textView("A line of text", 16, kOneLineTextFrame, 0);
    auto turned = textView("Turned by thirty degrees", 16, kRotatedTextFrame, kRotationDegrees);
    // The text is built from the same constant as the link's title below, so the title is certain
    // to occur in it: "Go to the next card".
    auto linked = textView(std::string("Go to the ") + kLinkTitle, 16, kLinkTextFrame, 0);
    if (!oneLine || !turned || !linked) return "no text views";
    oneLine->setName(kOneLineTextName);
    turned->setName(kRotatedTextName);
    linked->setName(kLinkTextName);
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(linked.get());
    KXHypertextLink* link = links ? links->addLinkWithTitle(kLinkTitle) : nullptr;
    if (!link || !link->actor()) return "no link";
    // The action belongs to the link's own actor, not to the view's, so the click is tied to the
    // linked words and not to the whole text.
    link->actor()->addQuorActionForEvent(plat::make<KXNextCardAction>().get(), KXActionEvent::click());
    card->addChild(oneLine.get());
    card->addChild(turned.get());
    card->addChild(linked.get());

    // Movies: cels, an animated picture, a movie file, a video service.
    std::vector<plat::Ref<plat::PlatformImage>> cels;
    // Red rises from 0.2 to 0.8 while green falls from 0.6 to 0.3, so each of the four cels has a
    // colour of its own.
    for (int i = 0; i < 4; ++i) cels.push_back(solidPicture(0.2 + 0.2 * i, 0.6 - 0.1 * i, 0.3, 40));
    for (const auto& cel : cels)
        if (!cel) return "no cel pictures";
    // The cel movie is given only the UIDs of its frames, in playing order. The media behind them
    // has to be kept separately, which is why each item also goes into the scene.
    std::vector<plat::Ref<KXUID>> celMedia;
    for (const auto& cel : cels) {
        plat::Ref<KXNewMedia> media = KXNewMedia::mediaWithImage(cel.get());
        if (!media) return "no cel media";
        scene.media.push_back(media);
        celMedia.emplace_back(media->mediaUID());
    }
    auto celMovie = KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(celMedia, 100, { 40, 40 });
    auto gifMedia = KXNewMedia::initWithDataNameType(animatedGif(), std::string("Bars.gif"), "gif");
    auto gifMovie = gifMedia ? KXGIFMovieObject::initWithMedia(gifMedia.get()) : nullptr;
    if (!celMovie || !gifMovie) return "no cel or animated-picture movie";
    scene.media.push_back(gifMedia);
    celMovie->setName(kCelMovieName);
    gifMovie->setName(kGIFMovieName);
    place(celMovie.get(), kCelMovieFrame);
    place(gifMovie.get(), kGIFMovieFrame);
    card->addChild(celMovie.get());
    card->addChild(gifMovie.get());

    // A file that is missing or cannot be opened leaves the bytes empty. No media is made then,
    // and the failure shows up as the missing movie below, with the path in its message.
    std::ifstream in(moviePath, std::ios::binary);
    std::string bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::string type = moviePath.extension().string();
    // The media type is the extension without its dot: ".mp4" becomes "mp4". A file without an
    // extension gives an empty type.
    if (!type.empty()) type.erase(0, 1);
    auto movieMedia = bytes.empty()
        ? nullptr
        : KXNewMedia::initWithDataNameType(plat::Data(bytes.data(), bytes.size()), moviePath.filename().string(), type);
    // Filled in only when the movie object itself is attempted; for an unreadable file the message
    // ends with the description of an untouched error.
    plat::Error error;
    auto movie = movieMedia ? KXMovieObject::initWithMedia(movieMedia.get(), &error) : nullptr;
    if (!movie) return "no movie of " + moviePath.string() + ": " + error.description();
    scene.media.push_back(movieMedia);
    movie->setName(kMovieName);
    movie->setHasController(false);
    place(movie.get(), kMovieFrame);
    card->addChild(movie.get());

    auto service = KXUserObject::defaultObject<KXYouTubeObject>();
    if (!service) return "no video service";
    service->setName(kVideoServiceName);
    service->setYouTubeMovieID("dQw4w9WgXcQ");
    place(service.get(), kVideoServiceFrame);
    card->addChild(service.get());

    // A delayed arrival and a repeating default timer of the stack.
    if (KXAutomaticTimer* arrive = card->actor()->automaticTimerForActionEvent(KXActionEvent::arrive()))
        arrive->setDelayBeforeRunActionsAutomatically(kArriveTimerDelay);
    // The action names its target by UID rather than by pointer, and the null settings mean that
    // no show or hide effect is given.
    auto show = plat::make<KXShowHideObjectAction>();
    show->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        hidden->UID(), KXShowVisibilityAction, nullptr, nullptr);
    addOn(card, show.get(), KXActionEvent::arrive());
    if (KXAutomaticTimer* timer = stack->actor()->automaticTimerForActionEvent(KXActionEvent::defaultEvent())) {
        // The same delay is used before the first run and between the runs, so the stack's actions
        // come at an even pace from the start.
        timer->setRunActionsAutomatically(true);
        timer->setDelayBeforeRunActionsAutomatically(kStackTimerDelay);
        timer->setDelayBetweenRepeatingActions(kStackTimerDelay);
    }
    return {};
}

// Adds its card at once and fills it afterwards. It has to run before the group cards are made, as
// the card's place in the stack follows from the order of these calls.
std::string buildSecondCard(KXStack* stack)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    if (!card) return "no card 2";
    card->setTitle("Web and camera");
    stack->addChild(card.get());
    auto element = KXUserObject::defaultObject<KXWebObject>();
    // The attributes are a plain pointer into the element, valid while the element is held. One
    // check covers both a missing element and one without web attributes.
    auto* content = element ? plat::query<KXWebElementAttributes>(element.get()) : nullptr;
    if (!content) return "no web element";
    element->setName(kWebElementName);
    content->setHTMLCode("<html><body style=\"background:#c8e0ff\"><p>A page of the stack</p></body></html>");
    place(element.get(), kWebElementFrame);
    card->addChild(element.get());
    auto live = KXUserObject::defaultObject<KXLiveObject>();
    if (!live) return "no live video";
    live->setName(kLiveVideoName);
    live->setDeviceIndex(0);
    place(live.get(), kLiveVideoFrame);
    card->addChild(live.get());
    return {};
}

// Makes one card with everything that is to be shared, then derives the second card of the group
// from it. The flagged panel and the painted background have to be in place before the new group
// card is made.
std::string buildGroupCards(KXStack* stack)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    if (!card) return "no card 3";
    card->setTitle("Group A");
    stack->addChild(card.get());
    auto panel = rectangle(kGroupObjectFrame, solid(0.95, 0.85, 0.3).get(), kGroupObjectName);
    if (!panel) return "no group object";
    panel->cardObjectData()->setGroupObjectFlag(true);
    card->addChild(panel.get());
    if (!paint(card.get(), paintBands)) return "card 3's background cannot be painted";
    // With the cards built so far the count is 3, so the new card must bring it to 4 and is then
    // found at index 3. The check on the count guards that lookup.
    const size_t before = stack->quorCount();
    card->makeNewGroupCard();
    if (stack->quorCount() != before + 1) return "no group card";
    auto* second = plat::objectCast<KXCard>(stack->quorChildAtIndex(before));
    if (!second) return "no group card";
    second->setTitle("Group B");
    // This oval gets no group flag, so it belongs to the second card alone.
    auto own = oval(kGroupCardObjectFrame, solid(0.8, 0.3, 0.5).get(), kGroupCardObjectName);
    if (!own) return "no object of card 4";
    second->addChild(own.get());
    return {};
}

} // namespace

Scene buildExportStack(KXStack* stack, const fs::path& moviePath)
{
    Scene scene;
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    stack->setComments("The export scene");
    // The stack has to bring its first card along; it is filled in place and not replaced.
    auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!first) {
        scene.failure = "the stack has no card";
        return scene;
    }
    scene.failure = buildFirstCard(stack, first, moviePath, scene);
    if (scene.failure.empty()) scene.failure = buildSecondCard(stack);
    if (scene.failure.empty()) scene.failure = buildGroupCards(stack);
    // One card was there, one comes from the second step and two from the group. A stack that
    // started with more than one card fails here, even though each builder succeeded.
    if (scene.failure.empty() && stack->quorCount() != kCardCount) scene.failure = "the stack has the wrong card count";
    return scene;
}

bool writeExportStack(const fs::path& package, const fs::path& moviePath, std::string* failure)
{
    // Declared first and so destroyed last, after the scene and the document have let go of their
    // objects.
    plat::AutoreleasePool pool;
    auto document = plat::make<KXDocumentStoring>();
    document->setFileType(KXDocumentType);
    // Building the scene is not something to undo, so its many changes are not recorded.
    if (plat::UndoManager* undo = document->undoManager()) undo->disableUndoRegistration();
    // The scene stays in this scope until after the save, which keeps the media alive while the
    // package is written.
    Scene scene = buildExportStack(document->stack(), moviePath);
    if (!scene.ok()) {
        if (failure) *failure = scene.failure;
        document->close();
        return false;
    }
    plat::Error error;
    const bool saved = document->saveToURL(package.string(), KXDocumentType, plat::Document::SaveAsOperation, &error);
    // Closed whether or not the save succeeded; the error is a local value and can still be read
    // for the message. On success the caller's failure string is left untouched.
    document->close();
    if (!saved && failure) *failure = package.string() + " cannot be written: " + error.description();
    return saved;
}

std::vector<plat::Rect> textRegions()
{
    // The turned text's bounding box: its frame's corners turned about the origin.
    const plat::AffineTransform turn = placement(kRotatedTextFrame, kRotationDegrees);
    // Starting from the infinities, the first corner sets all four limits. For the frame at (420,
    // 120) of 220 × 26 turned by 30°, the corners reach from x = 407 to about 610.5 and from y =
    // 120 to about 252.5, a box of roughly 203.5 × 132.5.
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (plat::Point p : { plat::Point(0, 0), plat::Point(kRotatedTextFrame.size.width, 0),
             plat::Point(0, kRotatedTextFrame.size.height),
             plat::Point(kRotatedTextFrame.size.width, kRotatedTextFrame.size.height) }) {
        const plat::Point q = plat::pointApplyTransform(p, turn);
        left = std::min(left, q.x), right = std::max(right, q.x);
        top = std::min(top, q.y), bottom = std::max(bottom, q.y);
    }
    return { kOneLineTextFrame, kLinkTextFrame, { left, top, right - left, bottom - top }, kSystemStyleButtonFrame,
        kDesignButtonFrame, kCustomButtonFrame, kPushButtonFrame };
}

// None of these four is turned, so each frame already is its own bounding box.
std::vector<plat::Rect> movieRegions() { return { kCelMovieFrame, kGIFMovieFrame, kMovieFrame, kVideoServiceFrame }; }

} // namespace exportscene
