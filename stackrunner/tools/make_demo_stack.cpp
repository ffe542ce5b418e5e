// make_demo_stack [--variant] [--folder] [--transitions SECONDS] PACKAGE: writes the demonstration
// stack that the Stackrunner bundle carries: 640 × 480 cards (demostack::kCardCount). Cards 1 and 2
// are one group: they share a painted background and a group object (a rounded panel); cards 3 and
// 4 have gradient backgrounds. Each of these has shapes, one casting a shadow, and card 1 a picture
// with a transparent hole. A card for each kind of object and action follows: text and links,
// buttons, an animation, a movie, a sound, speech and a transition. Each card is titled, says in a
// line painted on its background what to try, and has an arrow whose click changes to the next
// card without a transition (the last card's to the first, through a dissolve).
// `--variant` writes another first card (another painting and shapes), so that a test can tell
// which stack a program plays. `--folder` writes the package as a folder of files rather than as
// one zip file, so that a test can change single files of it. `--transitions` writes the first
// four cards alone, their arrows with the transitions of demostack::kArrowTransitions, each lasting
// SECONDS, so that a test can play card changes through transitions. `--pictures PACKAGE FILE...` writes a stack of
// one card holding the picture files as picture objects, for tests of how pictures show.
// `--movies M [N] PACKAGE` writes a stack of one card holding movies and a button that plays one
// (demostack's kMovieFrame and the frames after it). `--live PACKAGE` writes a stack of one card
// holding a live video object of camera 0 that plays on arrival (demostack's kLiveVideoFrame).
// `--text-actions PACKAGE` writes the stack of the typing, text and presentation actions
// (demostack's kTypedTextFrame and what follows it). `--web PACKAGE` writes a stack of web content
// (a web element and a video-service object) and a quiz card (demostack's kWebElementFrame and what
// follows it). `--system PLACE OTHER PACKAGE` writes a stack of the actions that reach past the
// stack (the pointer, links and mail, a map placemark of the place file PLACE, the file manager,
// another application, opening the stack at OTHER), `--system-other PACKAGE` the stack that one
// opens (demostack's kSystemButtonFrames and what follows them). `--board PACKAGE` writes the stack
// that sets up and watches a board (demostack's kBoardShapeFrame). Run by the build and the tests;
// never installed.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/actions/KXSendMailAction.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/actions/KXSoundItem.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationOptions.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/buttons/KXSystemPushButton.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/library/KXArduinoSetupAction.h"
#include "deckcore/library/KXArduinoWatcherAction.h"
#include "deckcore/library/KXSpeechRecognitionAction.h"
#include "deckcore/library/KXTestingFunctionsAction.h"
#include "deckcore/library/KXTextToSpeechAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObjectData.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXWebElementAttributes.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMoviePlaybackItem.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/video/KXLiveObject.h"
#include "deckcore/web/KXWebObject.h"
#include "deckcore/web/KXYouTubeObject.h"
#include "deckcore/web/KXYouTubeRenderer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/TextLayout.h"
#include "stackrunner/tools/DemoStackLayout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// Built with the sanitizers in test builds: the button's title font loads fontconfig, and the
// movies open through GStreamer, whose start-up keeps a few blocks to the end (fontconfig's caches,
// GLib's set-up while a plugin's libraries load, the FFmpeg plugin's registration of its decoders,
// GLib's interned strings). Only the slow unwinder sees far enough up the system's GLib and
// GStreamer for these suppressions to match. Nothing in other builds.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:_dl_init\nleak:libgstlibav.so\nleak:g_intern_string\n";
}

namespace fs = std::filesystem;
using demostack::kCardHeight;
using demostack::kCardWidth;

namespace {

struct RGB {
    double r, g, b;
};

plat::Ref<plat::Color> colorOf(RGB c, double alpha = 1) { return plat::Color::createDeviceRGB(c.r, c.g, c.b, alpha); }

plat::Ref<KXColor> solid(RGB c)
{
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(colorOf(c));
    return fill;
}

plat::Ref<KXVectorGraphicsObject> shape(
    plat::BezierPath* outline, plat::Point origin, KXColor* fill, RGB stroke, double lineWidth, const char* name)
{
    auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(outline, origin);
    if (!object) return nullptr;
    object->setName(name);
    object->setBackgroundGraphics(fill);
    object->setStrokeColor(colorOf(stroke).get());
    object->setLineWidth(lineWidth);
    return object;
}

void castShadow(KXShadowedObject* object)
{
    object->setQuorShadowEnabled(true);
    object->setQuorShadowOffset(plat::Size(6, 6));
    object->setQuorShadowBlurRadius(5);
    object->setQuorShadowOpacity(0.55f);
}

plat::Ref<KXVectorGraphicsObject> rectangle(plat::Rect frame, RGB fill, RGB stroke, double lineWidth, const char* name)
{
    return shape(plat::BezierPath::bezierPathWithRect({ { 0, 0 }, frame.size }).get(), frame.origin, solid(fill).get(),
        stroke, lineWidth, name);
}

plat::Ref<KXVectorGraphicsObject> oval(plat::Rect frame, RGB fill, RGB stroke, double lineWidth, const char* name)
{
    return shape(plat::BezierPath::bezierPathWithOvalInRect({ { 0, 0 }, frame.size }).get(), frame.origin,
        solid(fill).get(), stroke, lineWidth, name);
}

// A right-pointing arrow filling its frame's height: a shaft over the middle half and a head over
// the right 45 %.
plat::Ref<KXVectorGraphicsObject> arrow(RGB fill)
{
    const demostack::Frame f = demostack::kArrowFrame;
    const double w = f.width, h = f.height, neck = w * 0.55;
    auto outline = plat::BezierPath::bezierPath();
    outline->moveToPoint({ 0, h * 0.3 });
    outline->lineToPoint({ neck, h * 0.3 });
    outline->lineToPoint({ neck, 0 });
    outline->lineToPoint({ w, h / 2 });
    outline->lineToPoint({ neck, h });
    outline->lineToPoint({ neck, h * 0.7 });
    outline->lineToPoint({ 0, h * 0.7 });
    outline->closePath();
    auto object = shape(outline.get(), { f.x, f.y }, solid(fill).get(), { 0.1, 0.1, 0.1 }, 2, "Next");
    if (object) castShadow(object.get());
    return object;
}

// The arrows' transitions: none, or demostack::kArrowTransitions lasting this long.
struct ArrowTransitions {
    bool named = false;
    double seconds = 0;
};

// The arrow's click goes to `destination` (null: the next card), with the `index`th card's
// transition.
void addArrow(KXCard* card, RGB fill, KXCard* destination, const ArrowTransitions& transitions, size_t index)
{
    auto object = arrow(fill);
    if (!object) return;
    plat::Ref<KXChangeCardAction> action;
    if (destination) {
        auto other = plat::make<KXOtherCardAction>();
        other->setDestinationCardUID(destination->UID());
        action = other;
    } else {
        action = plat::make<KXNextCardAction>();
    }
    plat::Ref<KXTransition> transition
        = KXTransition::transitionWithName(transitions.named ? demostack::kArrowTransitions[index] : "No Transition");
    if (transitions.named) transition->setDuration(transitions.seconds);
    action->setTransition(transition.get());
    object->actor()->addQuorActionForEvent(action.get(), KXActionEvent::click());
    card->addChild(object.get());
}

// A 200 × 150 picture: diagonal colour bands with a transparent round hole and a transparent
// right margin, so that the card shows through it.
plat::Ref<KXNewMedia> holedPicture()
{
    auto bitmap
        = plat::BitmapContext::create(nullptr, 200, 150, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!bitmap) return nullptr;
    for (int band = 0; band < 10; ++band) {
        bitmap->setRGBFillColor(0.15 + band * 0.08, 0.35, 0.85 - band * 0.07, 1);
        bitmap->fillRect({ band * 18.0, 0, 18, 150 });
    }
    bitmap->setBlendMode(plat::BlendMode::Clear);
    bitmap->fillEllipseInRect({ 60, 40, 70, 70 });
    plat::Data png = bitmap->createImage()->encode(plat::ImageFileType::PNG);
    return KXNewMedia::initWithDataNameType(png, std::string("Window.png"), "png");
}

void place(plat::Object* object, plat::Rect frame)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object);
    if (!geometry) return;
    geometry->setSize(frame.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
}

// Paints the card's background picture with `draw`, given the picture's own space (y up).
template <class Draw> bool paint(KXCard* card, Draw draw)
{
    auto painting = plat::PlatformImage::create({ kCardWidth, kCardHeight });
    if (!painting || !painting->lockFocus()) return false;
    draw(*plat::currentGraphicsContext());
    painting->unlockFocus();
    card->importBackgroundFromImageToPointEraseBackground(painting.get(), plat::Point(0, 0), false);
    return true;
}

// Brush-like strokes over a pale wash: the painted background.
void paintStrokes(plat::GraphicsContext& context, bool variant)
{
    const RGB wash = variant ? RGB { 0.86, 0.93, 0.84 } : RGB { 0.97, 0.93, 0.84 };
    context.setFillColorWithColor(colorOf(wash).get());
    context.fillRect({ 0, 0, kCardWidth, kCardHeight });
    for (int i = 0; i < 7; ++i) {
        const RGB c = variant ? RGB { 0.3, 0.55 + 0.05 * i, 0.35 } : RGB { 0.95 - 0.04 * i, 0.75 - 0.06 * i, 0.45 };
        context.setFillColorWithColor(colorOf(c, 0.6).get());
        context.fillEllipseInRect({ 30.0 + 80 * i, 40.0 + 35 * (i % 3), 150, 44 });
    }
    context.setStrokeColorWithColor(colorOf({ 0.45, 0.3, 0.2 }, 0.8).get());
    context.setLineWidth(6);
    context.beginPath();
    context.moveToPoint({ 20, 20 });
    for (int i = 1; i <= 12; ++i) context.addLineToPoint({ 20 + 50.0 * i, 20.0 + (i % 2 ? 26 : 0) });
    context.strokePath();
}

// A linear gradient over the whole card, from bottom to top or from left to right.
void paintGradient(plat::GraphicsContext& context, RGB from, RGB to, bool vertical)
{
    const double components[] = { from.r, from.g, from.b, 1, to.r, to.g, to.b, 1 };
    const double locations[] = { 0, 1 };
    auto gradient = plat::Gradient::createWithColorComponents(plat::ColorSpace::deviceRGB(), components, locations, 2);
    if (!gradient) return;
    const plat::Point end = vertical ? plat::Point(0, kCardHeight) : plat::Point(kCardWidth, 0);
    context.drawLinearGradient(*gradient, { 0, 0 }, end, 0);
}

// The cards after the first four that show, one kind each, what the player plays; the last one's
// arrow goes back to `first`.
bool addTourCards(KXStack* stack, KXCard* first);
// The card's title and a line saying what to try on it, painted in its top left corner.
// `top`: the caption's distance from the card's top edge.
void paintCaption(
    plat::GraphicsContext& context, const char* title, const char* line, bool light = false, double top = 16);

bool buildStack(KXStack* stack, bool variant, const ArrowTransitions& transitions)
{
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!first) return false;
    first->setTitle(variant ? "Another Welcome" : "Welcome");

    // Card 1; its group object goes on first, so that card 2 made from it shares it.
    auto panel = rectangle({ 24, 24, 260, 120 }, { 0.2, 0.35, 0.75 }, { 0.05, 0.1, 0.3 }, 3, "Panel");
    if (!panel) return false;
    panel->cardObjectData()->setGroupObjectFlag(true);
    first->addChild(panel.get());
    if (variant) {
        first->addChild(oval({ 320, 150, 240, 200 }, { 0.2, 0.7, 0.35 }, { 0, 0.25, 0.1 }, 3, "Leaf").get());
        first->addChild(rectangle({ 90, 250, 160, 160 }, { 0.85, 0.2, 0.6 }, { 0.3, 0, 0.2 }, 2, "Square").get());
    } else {
        auto sun = oval({ 340, 60, 200, 160 }, { 0.95, 0.55, 0.1 }, { 0.5, 0.2, 0 }, 3, "Sun");
        castShadow(sun.get());
        first->addChild(sun.get());
        first->addChild(rectangle({ 300, 250, 150, 110 }, { 0.2, 0.75, 0.4 }, { 0, 0.3, 0.1 }, 2, "Block").get());
        plat::Ref<KXNewMedia> picture = holedPicture();
        auto image = picture ? KXImageObject::initWithMedia(picture.get()) : nullptr;
        if (!image) return false;
        image->setName("Window");
        place(image.get(), { 60, 200, 200, 150 });
        castShadow(image.get());
        first->addChild(image.get());
    }

    first->makeNewGroupCard();
    if (stack->quorCount() != 2) return false;
    auto* second = plat::objectCast<KXCard>(stack->quorChildAtIndex(1));
    second->setTitle("Group");
    auto moon = oval({ 380, 200, 180, 180 }, { 0.9, 0.9, 0.75 }, { 0.3, 0.3, 0.2 }, 2, "Moon");
    castShadow(moon.get());
    second->addChild(moon.get());
    second->addChild(rectangle({ 60, 300, 240, 70 }, { 0.6, 0.2, 0.2 }, { 0.2, 0, 0 }, 2, "Bar").get());

    auto third = KXUserObject::defaultObject<KXCard>();
    third->setTitle("Dusk");
    stack->addChild(third.get());
    auto fourth = KXUserObject::defaultObject<KXCard>();
    fourth->setTitle("Dawn");
    stack->addChild(fourth.get());

    auto diamond = plat::BezierPath::bezierPath();
    diamond->moveToPoint({ 100, 0 });
    diamond->lineToPoint({ 200, 90 });
    diamond->lineToPoint({ 100, 180 });
    diamond->lineToPoint({ 0, 90 });
    diamond->closePath();
    auto gem = shape(diamond.get(), { 220, 120 }, solid({ 0.55, 0.2, 0.85 }).get(), { 0.2, 0, 0.35 }, 3, "Gem");
    castShadow(gem.get());
    third->addChild(gem.get());
    third->addChild(oval({ 40, 40, 120, 120 }, { 1, 0.85, 0.25 }, { 0.4, 0.3, 0 }, 2, "Star").get());

    // Inside the card: a window clips an outline crossing the card's edge a little differently from
    // a bitmap of the card's size (a few antialiased pixels), and the tests compare the two.
    auto hill = oval({ 10, 330, 620, 140 }, { 0.25, 0.55, 0.25 }, { 0.1, 0.3, 0.1 }, 2, "Hill");
    fourth->addChild(hill.get());
    auto sunrise = oval({ 250, 200, 140, 140 }, { 1, 0.7, 0.2 }, { 0.6, 0.3, 0 }, 2, "Sunrise");
    castShadow(sunrise.get());
    fourth->addChild(sunrise.get());

    const bool tour = !transitions.named;
    if (!paint(first, [&](plat::GraphicsContext& c) {
            paintStrokes(c, variant);
            if (tour) paintCaption(c, "", "Click the arrow or press Right for the next card.", false, 3);
        }))
        return false;
    if (!paint(third.get(), [&](plat::GraphicsContext& c) {
            paintGradient(c, { 0.1, 0.1, 0.35 }, { 0.85, 0.45, 0.3 }, true);
            if (tour) paintCaption(c, "", "Vector shapes, with gradients and shadows, at any size.", true);
        }))
        return false;
    if (!paint(fourth.get(), [&](plat::GraphicsContext& c) {
            paintGradient(c, { 0.95, 0.85, 0.6 }, { 0.45, 0.7, 0.95 }, false);
            if (tour)
                paintCaption(c, "", "The next cards show text, buttons, an animation, a movie, a sound and speech.");
        }))
        return false;

    addArrow(first, { 0.95, 0.8, 0.2 }, nullptr, transitions, 0);
    addArrow(second, { 0.95, 0.8, 0.2 }, nullptr, transitions, 1);
    addArrow(third.get(), { 0.95, 0.95, 0.95 }, nullptr, transitions, 2);
    addArrow(fourth.get(), { 0.2, 0.3, 0.8 }, tour ? nullptr : first, transitions, 3);
    if (tour && !addTourCards(stack, first)) return false;
    return stack->quorCount() == (tour ? demostack::kCardCount : demostack::kShapeCardCount);
}

// One card with each file's picture as a picture object at its pixel size, in a row (the file's
// bytes are the object's media, as when a file is dropped on a card).
bool buildPicturesStack(KXStack* stack, const std::vector<fs::path>& files)
{
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!card) return false;
    double x = demostack::kPictureMargin;
    for (const fs::path& file : files) {
        std::optional<plat::Data> bytes = plat::PlatformImage::contentsOfFile(file.string(), nullptr);
        plat::Ref<plat::PlatformImage> picture = bytes ? plat::PlatformImage::createWithData(*bytes) : nullptr;
        if (!picture) {
            std::fprintf(stderr, "make_demo_stack: %s is not a picture\n", file.c_str());
            return false;
        }
        std::string type = file.extension().string();
        if (!type.empty()) type.erase(0, 1);
        auto media = KXNewMedia::initWithDataNameType(*bytes, file.filename().string(), type);
        auto image = media ? KXImageObject::initWithMedia(media.get()) : nullptr;
        if (!image) return false;
        image->setName(file.stem().string());
        const plat::Size size = picture->size();
        place(image.get(), { x, demostack::kPictureMargin, size.width, size.height });
        card->addChild(image.get());
        x += size.width + demostack::kPictureMargin;
    }
    return true;
}

// A movie object showing the file's movie, its bytes stored in the package as the object's media.
plat::Ref<KXMovieObject> movieObject(const fs::path& file, const std::string& name)
{
    std::optional<plat::Data> bytes = plat::PlatformImage::contentsOfFile(file.string(), nullptr);
    std::string type = file.extension().string();
    if (!type.empty()) type.erase(0, 1);
    auto media = bytes ? KXNewMedia::initWithDataNameType(*bytes, file.filename().string(), type) : nullptr;
    plat::Error error;
    auto object = media ? KXMovieObject::initWithMedia(media.get(), &error) : nullptr;
    if (!object) {
        std::fprintf(stderr, "make_demo_stack: %s is not a movie: %s\n", file.c_str(), error.description().c_str());
        return nullptr;
    }
    object->setName(name);
    return object;
}

bool buildMoviesStack(KXStack* stack, const fs::path& first, const std::optional<fs::path>& second)
{
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!card) return false;
    card->setTitle("Movies");
    paint(card, [](plat::GraphicsContext& c) { paintGradient(c, { 0.9, 0.9, 0.8 }, { 0.6, 0.75, 0.9 }, true); });

    auto m = movieObject(first, "M");
    if (!m) return false;
    m->setHasController(true);
    place(m.get(),
        { demostack::kMovieFrame.x, demostack::kMovieFrame.y, demostack::kMovieFrame.width,
            demostack::kMovieFrame.height });
    card->addChild(m.get()); // placed: it plays on arriving at the card

    auto button = KXUserObject::defaultObject<KXSystemPushButton>();
    if (!button) return false;
    button->setTitle("Play N");
    const demostack::Frame b = demostack::kMovieButtonFrame;
    place(button.get(), { b.x, b.y, b.width, b.height });
    if (second) {
        auto n = movieObject(*second, "N");
        if (!n) return false;
        const demostack::Frame f = demostack::kSecondMovieFrame;
        place(n.get(), { f.x, f.y, f.width, f.height });
        card->addChild(n.get());
        n->setAutoplayed(false);
        auto action = plat::make<KXPlayMovieAction>();
        auto entry = KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(n.get(), action.get());
        if (!entry) return false;
        entry->setPlayRange(
            KXMakeTimeRange(demostack::kSecondMovieStart, demostack::kSecondMovieEnd - demostack::kSecondMovieStart));
        entry->setEraseWhenDone(true);
        entry->setEnabled(true);
        action->addMovie(entry.get());
        button->actor()->addQuorActionForEvent(action.get(), KXActionEvent::click());
    }
    card->addChild(button.get());
    return true;
}

// One card with a push button whose click plays the sound with the settings of the layout.
bool buildSoundStack(KXStack* stack, const fs::path& file)
{
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!card) return false;
    card->setTitle("Sound");
    std::optional<plat::Data> bytes = plat::PlatformImage::contentsOfFile(file.string(), nullptr);
    std::string type = file.extension().string();
    if (!type.empty()) type.erase(0, 1);
    auto media = bytes ? KXNewMedia::initWithDataNameType(*bytes, file.filename().string(), type) : nullptr;
    plat::Ref<KXSoundItem> entry = media ? KXSoundItem::initWithMediaUID(media->mediaUID()) : nullptr;
    if (!entry || !entry->sound()) {
        std::fprintf(stderr, "make_demo_stack: %s is not a sound\n", file.c_str());
        return false;
    }
    entry->setVolume(demostack::kSoundVolume);
    entry->setSoundPlayRange(KXMakeTimeRange(demostack::kSoundRangeStart, demostack::kSoundRangeLength));
    entry->setPlayCount(demostack::kSoundPlayCount);
    auto action = plat::make<KXPlaySoundAction>();
    action->addSound(entry.get());
    auto button = KXUserObject::defaultObject<KXSystemPushButton>();
    if (!button) return false;
    button->setTitle("Play");
    const demostack::Frame b = demostack::kSoundButtonFrame;
    place(button.get(), { b.x, b.y, b.width, b.height });
    button->actor()->addQuorActionForEvent(action.get(), KXActionEvent::click());
    card->addChild(button.get());
    return true;
}

// One card in a plain colour with a live video object of the first camera, placed and so played
// on arriving at the card.
bool buildLiveStack(KXStack* stack)
{
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!card) return false;
    card->setTitle("Live Video");
    paint(card, [](plat::GraphicsContext& c) {
        const double* color = demostack::kLiveCardColor;
        c.setFillColorWithColor(colorOf({ color[0], color[1], color[2] }).get());
        c.fillRect({ 0, 0, kCardWidth, kCardHeight });
    });
    auto live = KXUserObject::defaultObject<KXLiveObject>();
    if (!live) return false;
    live->setName("Camera");
    live->setDeviceIndex(0);
    const demostack::Frame f = demostack::kLiveVideoFrame;
    place(live.get(), { f.x, f.y, f.width, f.height });
    card->addChild(live.get());
    return live->isAutoplayed();
}

// Two cards whose shapes are spoken commands, and a button that speaks one of them.
bool buildSpeechStack(KXStack* stack)
{
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    auto second = KXUserObject::defaultObject<KXCard>();
    if (!first || !second) return false;
    stack->addChild(second.get());
    first->setTitle("Listening");
    second->setTitle("Heard");
    paint(first, [](plat::GraphicsContext& c) { paintGradient(c, { 0.95, 0.9, 0.8 }, { 0.8, 0.85, 0.95 }, true); });
    paint(second.get(), [](plat::GraphicsContext& c) {
        paintGradient(c, { 0.8, 0.95, 0.85 }, { 0.95, 0.8, 0.9 }, false);
    });
    const demostack::Frame f = demostack::kSpokenShapeFrame;
    auto next = rectangle(
        { f.x, f.y, f.width, f.height }, { 0.3, 0.6, 0.9 }, { 0.1, 0.2, 0.4 }, 3, demostack::kNextCardCommand);
    auto back
        = oval({ f.x, f.y, f.width, f.height }, { 0.9, 0.5, 0.3 }, { 0.4, 0.2, 0.1 }, 3, demostack::kGoBackCommand);
    if (!next || !back) return false;
    next->actor()->addQuorActionForEvent(plat::make<KXNextCardAction>().get(), KXActionEvent::click());
    back->actor()->addQuorActionForEvent(plat::make<KXPreviousCardAction>().get(), KXActionEvent::click());
    first->addChild(next.get());
    second->addChild(back.get());

    auto button = KXUserObject::defaultObject<KXSystemPushButton>();
    if (!button) return false;
    button->setTitle("Say");
    const demostack::Frame b = demostack::kSayButtonFrame;
    place(button.get(), { b.x, b.y, b.width, b.height });
    auto say = plat::make<KXTextToSpeechAction>();
    say->setTextToSpeak(demostack::kNextCardCommand);
    button->actor()->addQuorActionForEvent(say.get(), KXActionEvent::click());
    first->addChild(button.get());

    auto listen = plat::make<KXSpeechRecognitionAction>();
    listen->setObjectUIDs({ next->quorUID(), back->quorUID() });
    first->actor()->addQuorActionForEvent(listen.get(), KXActionEvent::arrive());
    return true;
}

// MARK: The board

// Two cards: the first sets up and watches the board, its shape going to the second when the
// board's pins meet its ranges.
bool buildBoardStack(KXStack* stack)
{
    // The tool needs no board: without factories the actions it makes reach for no server.
    KXArduinoDevice::setFactories({});
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    auto second = KXUserObject::defaultObject<KXCard>();
    if (!first || !second) return false;
    stack->addChild(second.get());
    first->setTitle("Board");
    second->setTitle("Go");
    paint(first, [](plat::GraphicsContext& c) { paintGradient(c, { 0.9, 0.92, 0.95 }, { 0.7, 0.8, 0.9 }, true); });
    paint(second.get(), [](plat::GraphicsContext& c) {
        paintGradient(c, { 0.95, 0.75, 0.4 }, { 0.55, 0.85, 0.5 }, false);
    });
    const demostack::Frame f = demostack::kBoardShapeFrame;
    auto go = rectangle(
        { f.x, f.y, f.width, f.height }, { 0.2, 0.7, 0.35 }, { 0.05, 0.3, 0.1 }, 3, demostack::kBoardShapeName);
    if (!go) return false;
    go->actor()->addQuorActionForEvent(plat::make<KXNextCardAction>().get(), KXActionEvent::click());
    first->addChild(go.get());

    auto setup = plat::make<KXArduinoSetupAction>();
    setup->setModeValueForDigitalPin(KXArduinoPinModeOutput, 1, 13);
    setup->setModeValueForDigitalPin(KXArduinoPinModePWM, 128, 9);
    setup->setModeValueForDigitalPin(KXArduinoPinModeInput, 0, 2);
    setup->setModeValueForAnalogPin(KXArduinoPinModeAnalog, 0, 0);
    auto watcher = plat::make<KXArduinoWatcherAction>();
    const std::string uid = go->quorUID()->stringValue();
    watcher->setModeStartEndForObjectWithUIDDigitalPin(KXArduinoPinModeInput, 1, 1, uid, 2);
    watcher->setModeStartEndForObjectWithUIDAnalogPin(KXArduinoPinModeAnalog, 500, 1023, uid, 0);
    // An object holds one library action per event: the stack's arrival sets the board up, card 1's
    // watches it.
    stack->actor()->addQuorActionForEvent(setup.get(), KXActionEvent::arrive());
    first->actor()->addQuorActionForEvent(watcher.get(), KXActionEvent::arrive());
    return true;
}

// MARK: The text actions

// An action made from its stored form, as a stack file holds it: the kind's class by name and
// its stored keys. Null when the name is no action's.
plat::Ref<KXAction> storedAction(const char* className, plat::Dictionary keys)
{
    keys.set(EXClassNameKey, plat::Value(className));
    return objectWithExtraDictionary<KXAction>(plat::Value(std::move(keys)));
}

plat::Value storedUID(KXUID* uid) { return extraDictionaryRepresentation(uid); }

plat::Value storedCommand(const char* className, const char* key, plat::Value value)
{
    return plat::Value(plat::Dictionary({ { EXClassNameKey, plat::Value(className) }, { key, std::move(value) } }));
}

bool addOnClick(KXUserObject* object, KXAction* action)
{
    if (!action) return false;
    object->actor()->addQuorActionForEvent(action, KXActionEvent::click());
    return true;
}

// MARK: The tour

void paintCaption(plat::GraphicsContext& context, const char* title, const char* line, bool light, double top)
{
    // Laid out in a clear bitmap of the card's size (text is drawn on a bitmap's own target), then
    // drawn over the painting.
    auto layer = plat::BitmapContext::create(
        nullptr, size_t(kCardWidth), size_t(kCardHeight), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!layer) return;
    const double ink[4] = { light ? 1.0 : 0.1, light ? 1.0 : 0.1, light ? 1.0 : 0.15, 1 };
    // The y axis points up: a rectangle given from the card's top.
    auto fromTop = [](double x, double top, double width, double height) {
        return plat::Rect(x, kCardHeight - top - height, width, height);
    };
    if (*title) {
        if (plat::Ref<plat::Font> bold = plat::Font::createWithName("DejaVuSans-Bold", 26))
            plat::drawTextLaidOut(*layer, title, *bold, fromTop(24, top, kCardWidth - 48, 36), ink);
        top += 40;
    }
    if (plat::Ref<plat::Font> plain = plat::Font::createWithName("DejaVuSans", 15))
        plat::drawTextLaidOut(*layer, line, *plain, fromTop(24, top, kCardWidth - 48, 44), ink);
    layer->flush();
    if (plat::Ref<plat::Image> drawn = layer->createImage())
        context.drawImage({ 0, 0, kCardWidth, kCardHeight }, *drawn);
}

// A new card after the others, with its title, its caption on a pale gradient, and its arrow
// (to the next card, or to `back` with a one-second dissolve).
plat::Ref<KXCard> tourCard(
    KXStack* stack, const char* title, const char* line, RGB from, RGB to, KXCard* back = nullptr)
{
    auto card = KXUserObject::defaultObject<KXCard>();
    card->setTitle(title);
    stack->addChild(card.get());
    if (!paint(card.get(), [&](plat::GraphicsContext& c) {
            paintGradient(c, from, to, true);
            paintCaption(c, title, line);
        }))
        return nullptr;
    auto object = arrow({ 0.95, 0.8, 0.2 });
    if (!object) return nullptr;
    plat::Ref<KXChangeCardAction> action;
    if (back) {
        auto other = plat::make<KXOtherCardAction>();
        other->setDestinationCardUID(back->UID());
        action = other;
        plat::Ref<KXTransition> fade = KXTransition::transitionWithName("Fade");
        fade->setDuration(1);
        action->setTransition(fade.get());
    } else {
        action = plat::make<KXNextCardAction>();
        action->setTransition(KXTransition::transitionWithName("No Transition").get());
    }
    object->actor()->addQuorActionForEvent(action.get(), KXActionEvent::click());
    card->addChild(object.get());
    return card;
}

plat::Ref<KXSystemPushButton> tourButton(const char* title, plat::Rect frame, KXAction* action)
{
    auto button = KXUserObject::defaultObject<KXSystemPushButton>();
    if (!button || !action) return nullptr;
    button->setTitle(title);
    place(button.get(), frame);
    addOnClick(button.get(), action);
    return button;
}

// A short tone as a WAV file: 16-bit mono samples at 22,050 a second, faded in and out.
plat::Data toneWAV(double frequency, double seconds)
{
    const uint32_t rate = 22050, count = uint32_t(rate * seconds), dataBytes = count * 2;
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    };
    auto tag = [&](const char* four) { bytes.insert(bytes.end(), four, four + 4); };
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // one channel
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const double t = double(i) / rate, fade = std::min({ 1.0, t / 0.05, (seconds - t) / 0.05 });
        const int16_t sample = int16_t(std::lround(12000 * fade * std::sin(2 * M_PI * frequency * t)));
        put(uint16_t(sample), 2);
    }
    return plat::Data(std::move(bytes));
}

// An animated GIF of a wheel of six coloured dots turning through a sixth of a turn, in 24 frames of
// 1/12 s (the end meets the start): the movie card's movie. Indexed pixels written with 9-bit LZW
// codes and a clear code before the table would grow past them.
plat::Data wheelGIF(int width, int height)
{
    std::vector<uint8_t> out;
    auto put16 = [&](int v) {
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t(v >> 8));
    };
    const char* header = "GIF89a";
    out.insert(out.end(), header, header + 6);
    put16(width);
    put16(height);
    out.push_back(0xF2); // a global table of 8 colours
    out.push_back(0);
    out.push_back(0);
    const uint8_t palette[8][3] = { { 30, 30, 50 }, { 242, 90, 50 }, { 242, 115, 80 }, { 242, 140, 110 },
        { 242, 166, 140 }, { 242, 191, 170 }, { 242, 217, 200 }, { 255, 255, 255 } };
    for (const auto& colour : palette) out.insert(out.end(), colour, colour + 3);
    const uint8_t loop[] = { 0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0 };
    out.insert(out.end(), loop, loop + sizeof loop);

    const double cx = width / 2.0, cy = height / 2.0, ring = std::min(cx, cy) * 0.6, dot = 13;
    for (int frame = 0; frame < 24; ++frame) {
        const uint8_t control[] = { 0x21, 0xF9, 4, 0, 8, 0, 0, 0 }; // 8/100 s
        out.insert(out.end(), control, control + sizeof control);
        out.push_back(0x2C);
        put16(0);
        put16(0);
        put16(width);
        put16(height);
        out.push_back(0);
        out.push_back(8); // the smallest code size
        std::vector<uint8_t> data;
        uint32_t bits = 0;
        int count = 0;
        auto code = [&](uint32_t value) {
            bits |= value << count;
            count += 9;
            while (count >= 8) {
                data.push_back(uint8_t(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        int sinceClear = 0;
        code(256);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t index = 0;
                for (int spoke = 0; spoke < 6; ++spoke) {
                    const double angle = (spoke * 60 + frame * 60.0 / 24) * M_PI / 180;
                    if (std::hypot(x + 0.5 - (cx + ring * std::cos(angle)), y + 0.5 - (cy + ring * std::sin(angle)))
                        <= dot)
                        index = uint8_t(spoke + 1);
                }
                if (sinceClear == 250) {
                    code(256);
                    sinceClear = 0;
                }
                code(index);
                ++sinceClear;
            }
        code(257);
        if (count > 0) data.push_back(uint8_t(bits & 0xFF));
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            out.push_back(uint8_t(n));
            out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return plat::Data(std::move(out));
}

bool addTourCards(KXStack* stack, KXCard* first)
{
    // Text and links: an editable text view whose address became a link of the stack.
    plat::Ref<KXCard> text = tourCard(stack, "Text and Links",
        "Click in the text to type in it. Click www.example.org to open it in your web browser.", { 0.93, 0.95, 0.99 },
        { 0.82, 0.88, 0.97 });
    auto view = KXSystemTextView::defaultObject();
    plat::Ref<plat::Font> font = plat::Font::createWithName("DejaVuSans", 18);
    if (!text || !view || !font) return false;
    view->setName("Text");
    view->setRotatableText(false);
    place(view.get(), { 40, 150, 440, 150 });
    view->setEditable(true);
    view->setHasVerticalScroller(false);
    view->setTransparent(false);
    view->setBackgroundColor(plat::Color::createDeviceRGB(1, 1, 1, 1).get());
    view->setFont(font.get());
    view->setQuorTextAttributes({ { plat::FontAttributeName, plat::Value(font) } });
    text->addChild(view.get());
    view->setQuorText(*plat::AttributedString::createWithUTF8(
        "Cards hold text to read, scroll and edit. An address typed in a text becomes a link: "
        "www.example.org",
        plat::Dictionary { { plat::FontAttributeName, plat::Value(font) } }));

    // Buttons: a push button that shows and hides a star.
    plat::Ref<KXCard> buttons = tourCard(stack, "Buttons", "Click Show or Hide: the button shows and hides the star.",
        { 0.97, 0.95, 0.88 }, { 0.95, 0.86, 0.7 });
    if (!buttons) return false;
    auto star = plat::BezierPath::bezierPath();
    for (int i = 0; i < 10; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 5, r = i % 2 ? 30 : 70;
        const plat::Point p { 70 + r * std::cos(angle), 70 + r * std::sin(angle) };
        if (i == 0)
            star->moveToPoint(p);
        else
            star->lineToPoint(p);
    }
    star->closePath();
    auto starShape = shape(star.get(), { 250, 150 }, solid({ 1, 0.8, 0.1 }).get(), { 0.5, 0.35, 0 }, 2, "Star");
    auto toggle = plat::make<KXShowHideObjectAction>();
    if (!starShape) return false;
    castShadow(starShape.get());
    buttons->addChild(starShape.get());
    toggle->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        starShape->UID(), KXToggleVisibilityAction, nullptr, nullptr);
    auto showOrHide = tourButton("Show or Hide", { 240, 330, 160, 36 }, toggle.get());
    if (!showOrHide) return false;
    buttons->addChild(showOrHide.get());

    // An animation: a ball that runs along a path when Play is clicked.
    plat::Ref<KXCard> animated = tourCard(stack, "Animation",
        "Click Play: the ball runs along its path across the card and back.", { 0.9, 0.97, 0.9 }, { 0.75, 0.9, 0.8 });
    auto ball = oval({ 0, 0, 40, 40 }, { 0.85, 0.2, 0.25 }, { 0.4, 0.05, 0.1 }, 2, "Ball");
    if (!animated || !ball) return false;
    auto animation = plat::make<KXAnimation>();
    animation->setAnimatedObject(ball.get());
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 80, 220 });
    path->curveToPoint({ 560, 220 }, { 240, 120 }, { 400, 340 });
    animation->setPathKeyFrames(path.get(), { 0, 2 });
    animation->options()->setPlayBackAndForth(true);
    auto play = plat::make<KXPlayAnimationAction>();
    play->setAnimation(animation.get());
    auto playButton = tourButton("Play", { 40, 400, 140, 36 }, play.get());
    if (!playButton) return false;
    animated->addChild(playButton.get());

    // A movie: the wheel's GIF, played when the card shows, with its controller bar.
    plat::Ref<KXCard> movie = tourCard(stack, "Movie",
        "The wheel is a movie: it plays when the card shows. Click the play button below it to play it again.",
        { 0.95, 0.92, 0.97 }, { 0.82, 0.78, 0.92 });
    auto wheelMedia = KXNewMedia::initWithDataNameType(wheelGIF(160, 120), std::string("Wheel.gif"), "gif");
    plat::Error movieError;
    auto wheel = wheelMedia ? KXMovieObject::initWithMedia(wheelMedia.get(), &movieError) : nullptr;
    if (!movie || !wheel) {
        std::fprintf(stderr, "make_demo_stack: the wheel is not a movie: %s\n", movieError.description().c_str());
        return false;
    }
    wheel->setName("Wheel");
    wheel->setHasController(true);
    place(wheel.get(), { 240, 160, 160, 120 + demostack::kMovieBarHeight });
    movie->addChild(wheel.get()); // placed: it plays on arriving at the card

    // A sound: a short tone stored in the stack.
    plat::Ref<KXCard> sound
        = tourCard(stack, "Sound", "Click Play Sound to hear a short tone.", { 0.97, 0.93, 0.9 }, { 0.93, 0.8, 0.75 });
    auto toneMedia = KXNewMedia::initWithDataNameType(toneWAV(440, 0.8), std::string("Tone.wav"), "wav");
    plat::Ref<KXSoundItem> tone = toneMedia ? KXSoundItem::initWithMediaUID(toneMedia->mediaUID()) : nullptr;
    if (!sound || !tone) return false;
    auto playSound = plat::make<KXPlaySoundAction>();
    playSound->addSound(tone.get());
    auto soundButton = tourButton("Play Sound", { 240, 220, 160, 36 }, playSound.get());
    if (!soundButton) return false;
    sound->addChild(soundButton.get());

    // Speech: a button that reads a sentence aloud.
    plat::Ref<KXCard> speech = tourCard(
        stack, "Speech", "Click Say: the computer reads a sentence aloud.", { 0.9, 0.94, 0.98 }, { 0.75, 0.85, 0.95 });
    if (!speech) return false;
    auto say = plat::make<KXTextToSpeechAction>();
    say->setTextToSpeak("This stack plays text, buttons, pictures, animations, movies, sounds and speech.");
    auto sayButton = tourButton("Say", { 240, 220, 160, 36 }, say.get());
    if (!sayButton) return false;
    speech->addChild(sayButton.get());

    // A transition: the last card's arrow dissolves back to the first card.
    plat::Ref<KXCard> last
        = tourCard(stack, "Transitions", "Click the arrow: the stack goes back to its first card through a dissolve.",
            { 0.96, 0.96, 0.96 }, { 0.8, 0.8, 0.85 }, first);
    if (!last) return false;
    last->addChild(oval({ 120, 170, 160, 160 }, { 0.3, 0.5, 0.9 }, { 0.1, 0.2, 0.4 }, 3, "Before").get());
    last->addChild(rectangle({ 360, 170, 160, 160 }, { 0.95, 0.6, 0.2 }, { 0.45, 0.25, 0 }, 3, "After").get());
    return true;
}

// A rectangle without outline (its outline clear).
plat::Ref<KXVectorGraphicsObject> plainRectangle(demostack::Frame f, const double (&rgb)[3], const char* name)
{
    auto object = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
        plat::BezierPath::bezierPathWithRect({ 0, 0, f.width, f.height }).get(), { f.x, f.y });
    if (!object) return nullptr;
    object->setName(name);
    object->setStrokeColor(colorOf({ 0, 0, 0 }, 0).get());
    object->setBackgroundGraphics(solid({ rgb[0], rgb[1], rgb[2] }).get());
    return object;
}

// A hidden rectangle without outline that shows itself when its actions run.
plat::Ref<KXVectorGraphicsObject> selfShowingRectangle(demostack::Frame f, const double (&rgb)[3], const char* name)
{
    auto object = plainRectangle(f, rgb, name);
    if (!object) return nullptr;
    object->setHidden(true);
    auto show = plat::make<KXShowHideObjectAction>();
    show->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        object->UID(), KXShowVisibilityAction, nullptr, nullptr);
    addOnClick(object.get(), show.get());
    return object;
}

bool buildTextActionsStack(KXStack* stack)
{
    using namespace demostack;
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!first) return false;
    first->setTitle("Text Actions");

    auto typed = KXSystemTextView::defaultObject();
    if (!typed) return false;
    typed->setName("Typed");
    typed->setRotatableText(false);
    place(typed.get(), { kTypedTextFrame.x, kTypedTextFrame.y, kTypedTextFrame.width, kTypedTextFrame.height });
    typed->setEditable(true);
    typed->setBorderType(0);
    typed->setHasVerticalScroller(false);
    typed->setTransparent(false);
    typed->setBackgroundColor(plat::Color::createDeviceRGB(1, 1, 1, 1).get());
    plat::Ref<plat::Font> font = plat::Font::createWithName("DejaVuSans", kTypedTextPoints);
    if (!font) return false;
    typed->setFont(font.get());
    typed->setQuorTextAttributes({ { plat::FontAttributeName, plat::Value(font) } });
    first->addChild(typed.get());

    auto right = selfShowingRectangle(kRightFrame, kRightColor, "Right");
    auto wrong = selfShowingRectangle(kWrongFrame, kWrongColor, "Wrong");
    if (!right || !wrong) return false;
    first->addChild(right.get());
    first->addChild(wrong.get());
    std::vector<plat::Ref<KXVectorGraphicsObject>> sequenced;
    for (size_t i = 0; i < kSequenceCount; ++i) {
        const std::string name = "Step " + std::to_string(i + 1);
        sequenced.push_back(selfShowingRectangle(kSequenceFrames[i], kSequenceColors[i], name.c_str()));
        if (!sequenced.back()) return false;
        first->addChild(sequenced.back().get());
    }

    // The ghost writer's commands: the target, the speed, then the typing and the keys.
    plat::Array commands {
        storedCommand("KXGhostWriterTargetCommand", "targetObjectUID", storedUID(typed->UID())),
        storedCommand("KXGhostWriterSpeedCommand", "speed", plat::Value(3)),
        storedCommand("KXGhostWriterTypeTextCommand", "stringToType", plat::Value("Helo")),
        storedCommand("KXGhostWriterStuffCommand", "stuffType", plat::Value("KXGhostWriterMoveLeft")),
        storedCommand("KXGhostWriterTypeTextCommand", "stringToType", plat::Value("l")),
        storedCommand("KXGhostWriterStuffCommand", "stuffType", plat::Value("KXGhostWriterMoveRight")),
        storedCommand("KXGhostWriterTypeTextCommand", "stringToType", plat::Value(" world!")),
        storedCommand("KXGhostWriterStuffCommand", "stuffType", plat::Value("KXGhostWriterBackspace")),
    };
    plat::Array items;
    for (size_t i = 0; i < kSequenceCount; ++i)
        items.push_back(plat::Value(plat::Dictionary({ { EXClassNameKey, plat::Value("KXSequenceItem") },
            { "objectUID", storedUID(sequenced[i]->UID()) }, { "delay", plat::Value(kSequenceDelays[i]) } })));
    const plat::Value noTransition
        = extraDictionaryRepresentation(KXTransition::transitionWithName("No Transition").get());
    auto savedAt = KXURL::URLWithString(kSavedTextName);

    plat::Ref<KXAction> actions[kTextActionsButtonCount] = {
        storedAction("KXGhostWriterAction", { { extraKeyForCollection("commands"), plat::Value(commands) } }),
        storedAction("KXCompareTextAction",
            {
                { "responseObjectUID", storedUID(typed->UID()) },
                { "comparisonSelectorName", plat::Value("KXCompareTextAction_isEqualTo:") },
                { "comparisonString", plat::Value(kExpectedAnswer) },
                { "definedString", plat::Value(kExpectedAnswer) },
                { "caseSensitiveComparison", plat::Value(false) },
                { "rightAnswerObjectUID", storedUID(right->UID()) },
                { "wrongAnswerObjectUID", storedUID(wrong->UID()) },
                { "comparisonMatchObjectUIDString", plat::Value(right->UID()->stringValue()) },
                { "comparisonMismatchObjectUIDString", plat::Value(wrong->UID()->stringValue()) },
            }),
        storedAction("KXSequencerAction", { { extraKeyForCollection("sequenceItems"), plat::Value(items) } }),
        storedAction("KXSlideShowAction",
            {
                { "slideTransition", noTransition },
                { "slideDuration", plat::Value(kSlideSeconds) },
                { "returnsToOriginalCard", plat::Value(true) },
                { "useClickOnExitCard", plat::Value(false) },
                { "loopSlideShow", plat::Value(false) },
            }),
        storedAction("KXPrintCardAction",
            {
                { "showPageSetupDialog", plat::Value(false) },
                { "showPrintDialog", plat::Value(false) },
                { "centerPrintout", plat::Value(true) },
            }),
        storedAction("KXReadWriteTextAction",
            {
                { "targetObjectUID", storedUID(typed->UID()) },
                { "relativeFileURL", extraDictionaryRepresentation(savedAt.get()) },
                { "operationAsString", plat::Value("write") },
                { "modeAsString", plat::Value("replace") },
            }),
    };
    for (size_t i = 0; i < kTextActionsButtonCount; ++i) {
        auto button = KXUserObject::defaultObject<KXSystemPushButton>();
        if (!button) return false;
        button->setTitle(kTextActionsButtonTitles[i]);
        const Frame b = kTextActionsButtonFrames[i];
        place(button.get(), { b.x, b.y, b.width, b.height });
        if (!addOnClick(button.get(), actions[i].get())) {
            std::fprintf(stderr, "make_demo_stack: no action of the button %s\n", kTextActionsButtonTitles[i]);
            return false;
        }
        first->addChild(button.get());
    }

    for (size_t i = 0; i < 2; ++i) {
        auto card = KXUserObject::defaultObject<KXCard>();
        if (!card) return false;
        card->setTitle(i == 0 ? "Second" : "Third");
        auto shown = plainRectangle(kSlideFrames[i], kSlideColors[i], "Slide");
        if (!shown) return false;
        card->addChild(shown.get());
        stack->addChild(card.get());
    }
    return stack->quorCount() == 3;
}

// MARK: Web content and a quiz

// A push button whose click runs `action`, then shows `shown`.
plat::Ref<KXSystemPushButton> quizButton(const char* title, demostack::Frame f, int32_t answer, KXUserObject* shown)
{
    auto button = KXUserObject::defaultObject<KXSystemPushButton>();
    auto action = plat::make<KXTestingFunctionsAction>();
    if (!button || !action) return nullptr;
    button->setTitle(title);
    place(button.get(), { f.x, f.y, f.width, f.height });
    action->setTestingFunctionType(answer);
    auto show = plat::make<KXShowHideObjectAction>();
    show->addObjectUIDActionShowEffectSettingsHideEffectSettings(
        shown->UID(), KXShowVisibilityAction, nullptr, nullptr);
    if (!addOnClick(button.get(), action.get()) || !addOnClick(button.get(), show.get())) return nullptr;
    return button;
}

bool buildWebStack(KXStack* stack)
{
    using namespace demostack;
    stack->setQuorCardSize({ kWebCardWidth, kWebCardHeight });
    auto* first = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!first) return false;
    first->setTitle("Web");

    auto element = KXUserObject::defaultObject<KXWebObject>();
    auto* content = element ? plat::query<KXWebElementAttributes>(element.get()) : nullptr;
    if (!content) return false;
    element->setName("Page");
    content->setHTMLCode(kWebElementCode);
    content->setRefreshRate(1);
    place(element.get(), { kWebElementFrame.x, kWebElementFrame.y, kWebElementFrame.width, kWebElementFrame.height });
    first->addChild(element.get());

    auto video = KXUserObject::defaultObject<KXYouTubeObject>();
    if (!video) return false;
    video->setName("Video");
    video->setYouTubeMovieID(kVideoServiceIdentifier);
    place(video.get(),
        { kVideoServiceFrame.x, kVideoServiceFrame.y, kVideoServiceFrame.width, kVideoServiceFrame.height });
    first->addChild(video.get());

    auto second = KXUserObject::defaultObject<KXCard>();
    if (!second) return false;
    second->setTitle("Quiz");
    stack->addChild(second.get());
    auto mark = plainRectangle(kQuizMarkFrame, kQuizMarkColor, "Question");
    auto answered = plainRectangle(kQuizAnsweredFrame, kQuizAnsweredColor, "Answered");
    if (!mark || !answered) return false;
    answered->setHidden(true);
    second->addChild(mark.get());
    second->addChild(answered.get());
    const int32_t answers[kQuizButtonCount]
        = { KXTestingFunctionsAction::RecordCorrectAnswer, KXTestingFunctionsAction::RecordIncorrectAnswer };
    for (size_t i = 0; i < kQuizButtonCount; ++i) {
        auto button = quizButton(kQuizButtonTitles[i], kQuizButtonFrames[i], answers[i], answered.get());
        if (!button) return false;
        second->addChild(button.get());
    }
    return stack->quorCount() == 2;
}

// MARK: The actions that reach past the stack

// A link composing the mail to kMailRecipients about kMailSubject, its URL written by the mail
// action itself.
plat::Ref<KXAction> systemMail()
{
    using namespace demostack;
    auto mail = plat::make<KXSendMailAction>();
    mail->setEmailAddresses({ std::begin(kMailRecipients), std::end(kMailRecipients) });
    mail->setEmailSubject(kMailSubject);
    auto link = plat::make<KXGoToURLAction>();
    link->setCurrentAction(mail.get());
    return link;
}

plat::Ref<KXSystemPushButton> pushButton(const char* title, demostack::Frame f, KXAction* action)
{
    auto button = KXUserObject::defaultObject<KXSystemPushButton>();
    if (!button || !action) return nullptr;
    button->setTitle(title);
    place(button.get(), { f.x, f.y, f.width, f.height });
    if (!addOnClick(button.get(), action)) return nullptr;
    return button;
}

bool buildSystemStack(KXStack* stack, const fs::path& placeFile, const std::string& otherStackURL)
{
    using namespace demostack;
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!card) return false;
    card->setTitle("System");

    char position[64];
    std::snprintf(position, sizeof position, "{%g, %g}", kCursorPosition[0], kCursorPosition[1]);

    // The place file becomes a media item of the stack, which the action names.
    std::optional<plat::Data> placeBytes = plat::PlatformImage::contentsOfFile(placeFile.string(), nullptr);
    std::string placeType = placeFile.extension().string();
    if (!placeType.empty()) placeType.erase(0, 1);
    auto placeMedia = placeBytes
        ? KXNewMedia::initWithDataNameType(*placeBytes, placeFile.filename().string(), placeType)
        : nullptr;
    if (!placeMedia) {
        std::fprintf(stderr, "make_demo_stack: %s cannot be read\n", placeFile.c_str());
        return false;
    }
    // The media library keeps no item alive by itself: this one lives until the stack is written.
    static std::vector<plat::Ref<KXNewMedia>> keptMedia;
    keptMedia.push_back(placeMedia);
    plat::Dictionary placeOpener(
        { { EXClassNameKey, plat::Value("KXOpenLocationAction") }, { "applicationName", plat::Value("Google Earth") },
            { "opensDocument", plat::Value(true) }, { "opensApplication", plat::Value(true) },
            { "quitAfterLaunch", plat::Value(false) }, { "launchInForeground", plat::Value(true) } });

    auto other = plat::make<KXOpenStackAction>();
    other->setURL(KXURL::fileURLWithPath(otherStackURL).get());
    other->setTransition(KXTransition::transitionWithName("No Transition").get());

    plat::Ref<KXAction> actions[kSystemButtonCount] = {
        storedAction("KXSetCursorPositionAction", { { "cursorPositionRepresentation", plat::Value(position) } }),
        storedAction("KXShowHideCursorAction", { { "changeCursorVisibilityAction", plat::Value(1) } }),
        storedAction("KXShowHideCursorAction", { { "changeCursorVisibilityAction", plat::Value(0) } }),
        KXGoToURLAction::actionWithURL(KXURL::URLWithString(kLinkURL).get()),
        systemMail(),
        storedAction("KXGoogleEarthAction",
            {
                { "openLocationAction", plat::Value(std::move(placeOpener)) },
                { "mediaUID", storedUID(placeMedia->mediaUID()) },
                { "documentURL", extraDictionaryRepresentation(KXURL::fileURLWithPath(placeFile.string()).get()) },
            }),
        storedAction("KXShowInFinderAction", { { "filePath", plat::Value(kFinderPath) } }),
        storedAction("KXQuitAnotherApplicationAction", { { "applicationToQuit", plat::Value(kQuitProbeName) } }),
        other,
    };
    for (size_t i = 0; i < kSystemButtonCount; ++i) {
        auto button = pushButton(kSystemButtonTitles[i], kSystemButtonFrames[i], actions[i].get());
        if (!button) {
            std::fprintf(stderr, "make_demo_stack: no action of the button %s\n", kSystemButtonTitles[i]);
            return false;
        }
        card->addChild(button.get());
    }
    return true;
}

bool buildOtherStack(KXStack* stack)
{
    using namespace demostack;
    stack->setQuorCardSize({ kCardWidth, kCardHeight });
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    if (!card) return false;
    card->setTitle("Other");
    auto mark = plainRectangle(kOtherMarkFrame, kOtherMarkColor, "Quit");
    auto quit = storedAction("KXQuitAction", {});
    auto leave = KXGoToURLAction::actionWithURL(KXURL::URLWithString(kLeaveMailURL).get());
    if (!mark || !addOnClick(mark.get(), quit.get()) || !leave) return false;
    card->addChild(mark.get());
    card->actor()->addQuorActionForEvent(leave.get(), KXActionEvent::leave());
    return true;
}

enum class StackKind { Demo, Pictures, Movies, Live, Sound, Speech, TextActions, Web, System, OtherStack, Board };

int writeStack(const fs::path& path, bool variant, bool asFolder, const ArrowTransitions& transitions,
    const std::vector<fs::path>& pictures, StackKind kind = StackKind::Demo)
{
    plat::AutoreleasePool pool;
    auto document = plat::make<KXDocumentStoring>();
    document->setFileType(KXDocumentType);
    plat::UndoManager* undo = document->undoManager();
    if (undo) undo->disableUndoRegistration();
    bool built = false;
    switch (kind) {
    case StackKind::Demo:
        built = buildStack(document->stack(), variant, transitions);
        break;
    case StackKind::Pictures:
        built = buildPicturesStack(document->stack(), pictures);
        break;
    case StackKind::Live:
        built = buildLiveStack(document->stack());
        break;
    case StackKind::Sound:
        built = pictures.size() == 1 && buildSoundStack(document->stack(), pictures[0]);
        break;
    case StackKind::Speech:
        built = buildSpeechStack(document->stack());
        break;
    case StackKind::TextActions:
        built = buildTextActionsStack(document->stack());
        // The paper the card prints on at its own size.
        document->setPrintSettings({
            { "NSPaperSizeWidth", plat::Value(demostack::kPrintPaper[0]) },
            { "NSPaperSizeHeight", plat::Value(demostack::kPrintPaper[1]) },
            { "NSLeftMargin", plat::Value(demostack::kPrintMargins[0]) },
            { "NSRightMargin", plat::Value(demostack::kPrintMargins[1]) },
            { "NSTopMargin", plat::Value(demostack::kPrintMargins[2]) },
            { "NSBottomMargin", plat::Value(demostack::kPrintMargins[3]) },
        });
        break;
    case StackKind::Web:
        built = buildWebStack(document->stack());
        break;
    case StackKind::System:
        built = pictures.size() == 2 && buildSystemStack(document->stack(), pictures[0], pictures[1].string());
        break;
    case StackKind::OtherStack:
        built = buildOtherStack(document->stack());
        break;
    case StackKind::Board:
        built = buildBoardStack(document->stack());
        break;
    case StackKind::Movies:
        built = !pictures.empty()
            && buildMoviesStack(document->stack(), pictures[0],
                pictures.size() > 1 ? std::optional<fs::path>(pictures[1]) : std::nullopt);
        break;
    }
    if (!built) {
        std::fprintf(stderr, "make_demo_stack: the stack could not be built\n");
        document->close();
        return 1;
    }
    // Written beside the destination and moved into place, so that an interrupted build never
    // leaves half a package where the bundle expects a whole one.
    const fs::path partial = path.parent_path() / (".partial-" + path.filename().string());
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    fs::create_directories(path.parent_path(), ignored);
    plat::Error error;
    const bool saved = document->saveToURL(partial.string(), KXDocumentType, plat::Document::SaveAsOperation, &error);
    document->close();
    if (!saved) {
        std::fprintf(stderr, "make_demo_stack: %s cannot be written: %s\n", path.c_str(), error.description().c_str());
        fs::remove_all(partial, ignored);
        return 1;
    }
    if (asFolder) {
        // The same entries as files: the zip read back and written the way folders are written.
        const fs::path zipped = partial.parent_path() / (partial.filename().string() + ".zip");
        fs::rename(partial, zipped, ignored);
        plat::Ref<KXZipWrapper> package = ignored ? nullptr : KXZipWrapper::zipWrapperWithPath(zipped.string());
        const bool unpacked
            = package && package->writeToPath(partial.string(), plat::FileWrapper::WritingAtomic, &error);
        package = nullptr;
        fs::remove(zipped, ignored);
        if (!unpacked) {
            std::fprintf(stderr, "make_demo_stack: %s cannot be written as a folder: %s\n", path.c_str(),
                error.description().c_str());
            fs::remove_all(partial, ignored);
            return 1;
        }
    }
    fs::remove_all(path, ignored);
    fs::rename(partial, path, ignored);
    if (ignored) {
        std::fprintf(
            stderr, "make_demo_stack: %s cannot be put in place: %s\n", path.c_str(), ignored.message().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 3 && std::strcmp(argv[1], "--pictures") == 0) {
        std::vector<fs::path> pictures;
        for (int i = 3; i < argc; ++i) pictures.push_back(fs::absolute(argv[i]));
        return writeStack(fs::absolute(argv[2]), false, false, {}, pictures, StackKind::Pictures);
    }
    if (argc == 4 && std::strcmp(argv[1], "--sound") == 0)
        return writeStack(fs::absolute(argv[3]), false, false, {}, { fs::absolute(argv[2]) }, StackKind::Sound);
    if (argc == 3 && std::strcmp(argv[1], "--live") == 0)
        return writeStack(fs::absolute(argv[2]), false, false, {}, {}, StackKind::Live);
    if (argc == 3 && std::strcmp(argv[1], "--speech") == 0)
        return writeStack(fs::absolute(argv[2]), false, false, {}, {}, StackKind::Speech);
    if (argc == 3 && std::strcmp(argv[1], "--text-actions") == 0)
        return writeStack(fs::absolute(argv[2]), false, false, {}, {}, StackKind::TextActions);
    if (argc == 3 && std::strcmp(argv[1], "--board") == 0)
        return writeStack(fs::absolute(argv[2]), false, false, {}, {}, StackKind::Board);
    if (argc == 3 && std::strcmp(argv[1], "--web") == 0)
        return writeStack(fs::absolute(argv[2]), false, false, {}, {}, StackKind::Web);
    if (argc == 5 && std::strcmp(argv[1], "--system") == 0)
        return writeStack(fs::absolute(argv[4]), false, false, {}, { fs::absolute(argv[2]), fs::absolute(argv[3]) },
            StackKind::System);
    if (argc == 3 && std::strcmp(argv[1], "--system-other") == 0)
        return writeStack(fs::absolute(argv[2]), false, false, {}, {}, StackKind::OtherStack);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--movies") == 0) {
        std::vector<fs::path> movies;
        for (int i = 2; i < argc - 1; ++i) movies.push_back(fs::absolute(argv[i]));
        return writeStack(fs::absolute(argv[argc - 1]), false, false, {}, movies, StackKind::Movies);
    }
    bool variant = false, asFolder = false;
    ArrowTransitions transitions;
    int index = 1;
    for (; index < argc; ++index) {
        if (std::strcmp(argv[index], "--variant") == 0) {
            variant = true;
        } else if (std::strcmp(argv[index], "--folder") == 0) {
            asFolder = true;
        } else if (std::strcmp(argv[index], "--transitions") == 0 && index + 1 < argc) {
            const char* seconds = argv[++index];
            char* end = nullptr;
            transitions.named = true;
            transitions.seconds = std::strtod(seconds, &end);
            if (end == seconds || *end || !(transitions.seconds >= 0) || transitions.seconds > 60) {
                std::fprintf(stderr, "make_demo_stack: a transition lasts from 0 to 60 seconds, not %s\n", seconds);
                return 2;
            }
        } else {
            break;
        }
    }
    if (argc != index + 1) {
        std::fprintf(stderr,
            "usage: make_demo_stack [--variant] [--folder] [--transitions SECONDS] PACKAGE\n"
            "       make_demo_stack --pictures PACKAGE FILE...\n"
            "       make_demo_stack --movies M [N] PACKAGE\n"
            "       make_demo_stack --live PACKAGE\n"
            "       make_demo_stack --sound FILE PACKAGE\n"
            "       make_demo_stack --speech PACKAGE\n"
            "       make_demo_stack --text-actions PACKAGE\n"
            "       make_demo_stack --web PACKAGE\n"
            "       make_demo_stack --system PLACE OTHER PACKAGE\n"
            "       make_demo_stack --system-other PACKAGE\n");
        return 2;
    }
    return writeStack(fs::absolute(argv[index]), variant, asFolder, transitions, {});
}
