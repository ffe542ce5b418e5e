/*
 * Gives a movie on a card its size, its picture area and controller bar, its rotation, flips and
 * opacity, and the view angles of a QuickTime VR scene. Settings such as the bar, the flips and
 * erasing live in the object returned by movieObjectNodeData(), and reading them without one gives
 * a default. Plain setters write that data directly and serve the class's keys, while the
 * user-level ones for the bar, flips, opacity and erasing add undo and then call the plain ones.
 * New media runs through currentMediaWillChange and currentMediaDidChange, with the resize left
 * pending until a movie can be opened. Flips and rotation decide a cached flag for whether the bar
 * can be used, and that flag shapes both the picture's and the bar's rectangle.
 */
#include "deckcore/movie/KXMovieObject.h"

#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "deckcore/media/KXFuzzyReals.h"
#include "deckcore/media/KXMovieRenderer.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXShowHideTransitionAttributes.h"
#include "deckcore/movie/KXInteractiveMovieObject.h"
#include "deckcore/movie/KXMovieObjectGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXTransparentColorNodeUnit.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <numbers>

// The keys call the plain setters, so a value set by key for the bar, flips, rotation, proportion
// or erasing leaves no undo step from this class. The same names are listed again in
// keysForExtraLoadingWithCodingContext, so a key renamed here has to be renamed there too.
QUOR_DEFINE_CLASS(KXMovieObject, "KXMovieObject", [](plat::Class& c) {
    using O = KXMovieObject;
    c.setFactory([]() -> plat::Object* { return new KXMovieObject(); });
    c.adopt(KXMovieObjectAttributes::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXOpacityAttributes::protocol());
    c.adopt(KXEffectPerObjectAttributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    c.adopt(KXMovieAttributes::protocol());
    c.adopt(KXMovieControllerAttributes::protocol());
    c.adopt(KXFramesPerSecondAttributes::protocol());
    c.adopt(KXMovieObjectEraseWhenDoneAttribute::protocol());
    c.adopt(KXNodePrimarySetup::protocol());
    // Key getters receive a const object, but the accessors are not const because they go through
    // node data lookups; this helper removes the const for them.
    auto self = [](const O& o) { return const_cast<O*>(&o); };
    c.key<O>(
        "hasController", [self](const O& o) { return self(o)->hasController(); },
        [](O& o, bool flag) { o.setHasController(flag); });
    c.key<O>(
        "eraseWhenDone", [self](const O& o) { return self(o)->eraseWhenDone(); },
        [](O& o, bool flag) { o.setEraseWhenDone(flag); });
    // A value from outside is forced into 0 to 1: 1.7 becomes 1 and -0.2 becomes 0. NaN or
    // infinity becomes 1, fully opaque, whereas setQuorOpacity ignores such a value and keeps the
    // old one.
    c.key<O>(
        "opacity", [self](const O& o) { return self(o)->opacity(); },
        [](O& o, float value) { o.setOpacity(std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 1.0f); });
    c.key<O>(
        "movieFlippedHorizontal", [self](const O& o) { return self(o)->isMovieFlippedHorizontal(); },
        [](O& o, bool flag) { o.setMovieFlippedHorizontal(flag); });
    c.key<O>(
        "movieFlippedVertical", [self](const O& o) { return self(o)->isMovieFlippedVertical(); },
        [](O& o, bool flag) { o.setMovieFlippedVertical(flag); });
    c.key<O>(
        "movieRotationAngle", [self](const O& o) { return self(o)->movieRotationAngle(); },
        [](O& o, float angle) { o.setMovieRotationAngle(angle); });
    c.key<O>(
        "movieProportion", [self](const O& o) { return self(o)->movieProportion(); },
        [](O& o, float proportion) { o.setMovieProportion(proportion); });
})

namespace {

// Both makers stay null until setVisualizationMakers is called. Until then queryNewQuorInterface
// passes requests for these interfaces on to the base class.
KXMovieObject::VisualizationMaker gVisualMaker = nullptr;
KXMovieObject::VisualizationMaker gHitTestingMaker = nullptr;

constexpr float kFullTurn = float(2 * std::numbers::pi);

// Two values count as equal when neither is fuzzily greater than the other, so the tolerance is
// the one built into those two comparisons.
bool fuzzyEqual(float a, float b) { return !KXFuzzyGreater(a, b) && !KXFuzzyLess(a, b); }

// The comparison of durations and start times of two objects: a tighter tolerance.
bool fineEqual(double a, double b)
{
    // The tolerance grows with the larger value, and a zero counts as 1 so that it does not shrink
    // to nothing. For 100 and 100.0005 it is about 0.001, so they are equal; for 0 and 0.000005 it
    // is 0.00001, so they are equal as well. For 0.001 and 0.002 it is only 0.00000002, so they
    // differ.
    auto magnitude = [](double x) { return x == 0 ? 1.0 : std::fabs(x); };
    return std::fabs(a - b) <= 0.00001 * std::max(magnitude(a), magnitude(b));
}

} // namespace

// Replaces both makers at once; a null for either one turns that group of interfaces back to the
// base class.
void KXMovieObject::setVisualizationMakers(VisualizationMaker visual, VisualizationMaker hitTesting)
{
    gVisualMaker = visual;
    gHitTestingMaker = hitTesting;
}

// Returns null when the media cannot be taken, so a caller has to check the result before using
// it. The half-made object is then dropped with the local reference.
plat::Ref<KXMovieObject> KXMovieObject::initWithMedia(KXNewMedia* media, plat::Error* error)
{
    plat::Ref<KXMovieObject> object = KXNode::node<KXMovieObject>();
    if (!object || !object->initWithMediaError(media, error)) return nullptr;
    return object;
}

KXMovieObject::~KXMovieObject()
{
    // The timer was scheduled with this object as its target and the bar holds it as its delegate.
    // Both ties are cut here because someone else may still hold the timer or the bar after this
    // object is gone.
    invalidateControllerTimer();
    if (movieWithController_) movieWithController_->setDelegate(nullptr);
}

void KXMovieObject::lastRelease() const
{
    // The object observes itself, and the observer has to be removed while the object is still
    // whole, before the base class goes on with the release. The flag skips this for an object
    // that never got through initUserObject, where no observer was added.
    auto* self = const_cast<KXMovieObject*>(this);
    if (observesGeometry_) self->removeAttributeObserver(self);
    self->observesGeometry_ = false;
    KXMovieObjectBase::lastRelease();
}

void KXMovieObject::initUserObject()
{
    // The base class goes first, since the lines below look up the size unit and register links
    // and observers on the set-up object.
    KXMovieObjectBase::initUserObject();
    // The stored proportion is worked out from the size unit's size, less the bar's height if
    // there is a bar, so it describes the picture and not the whole object.
    if (auto* sizeUnit = plat::objectCast<KXSizeNodeUnit>(unitForRole(KXSizeUnitRole)))
        setMovieProportion(movieProportionForSizeHasController(sizeUnit->size(), hasController()));
    // The picture's and the bar's rectangles are computed from the geometry and not stored, so
    // they are tied to the size attribute whose changes move them.
    linkAttributeToAttribute(&KXMovieRectAttribute::protocol(), &KXSizeAttribute::protocol());
    linkAttributeToAttribute(&KXMovieControllerRectAttribute::protocol(), &KXSizeAttribute::protocol());
    // These three attributes are the ones checkCanUseMovieController depends on. The selector
    // below is matched by its text, so it must stay the same as the name under which
    // geometryDidChanged is registered.
    const plat::Protocol* const geometry[] = { &KXHorizontalFlipAttribute::protocol(),
        &KXVerticalFlipAttribute::protocol(), &KXRotationAngleAttribute::protocol() };
    addObserverSelectorOfChangesOfAttributesWithPriority(
        this, plat::Sel("geometryDidChanged:"), KXActualDidAttributeChanges, geometry, 0.75f);
    observesGeometry_ = true;
    // The first value is written straight into the field. Going through setCanUseMovieController
    // could leave an undo step and a change notice for an object that is only being set up.
    canUseMovieController_ = checkCanUseMovieController();
}

plat::Dictionary KXMovieObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" },
        { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" },
        { KXTransparentColorUnitRole, "KXTransparentColorNodeUnit" },
        { KXSnapOptionsUnitRole, "KXMutableSnapOptionsNodeUnit" } };
}

// The list is built on the first call and kept for the life of the process, so types that become
// known later do not appear in it.
const std::vector<std::string>& KXMovieObject::movieFileTypes()
{
    static const std::vector<std::string> types = KXUserObject::typesForUserObjectClassName("KXMovieObject");
    return types;
}

// MARK: Media

bool KXMovieObject::canUseMediaError(KXNewMedia* candidate, plat::Error* error)
{
    // A null candidate, or media with no file path, gives false without touching the error; only
    // the check of the file itself is handed the error to fill. A caller should therefore not
    // expect a message with every refusal.
    if (!candidate) return false;
    std::optional<std::string> path = candidate->fullPathToMediaFileCreateIfNeeded(true);
    if (!path) return false;
    return KXMovie::canInitAsVideoWithURL(*path, error);
}

void KXMovieObject::changeCurrentMediaFromToError(KXNewMedia* oldMedia, KXNewMedia* newMedia, plat::Error* error)
{
    // The bar built for the old media goes before the base class swaps the media. The next call of
    // movieWithController() makes a fresh one.
    destroyMovieWithController();
    KXMovieObjectBase::changeCurrentMediaFromToError(oldMedia, newMedia, error);
}

void KXMovieObject::currentMediaWillChange()
{
    KXMovieObjectBase::currentMediaWillChange();
    KXMovieObjectData* data = movieObjectNodeData();
    // Only an object that has no media yet is marked for resizing. Replacing one movie by another
    // keeps the size the object already has on the card.
    if (data && !data->mediaUID()) shouldResizeForNewMedia_ = true;
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMovieFrameContentAttribute::protocol());
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMovieControllerVisualStateAttribute::protocol());
}

void KXMovieObject::currentMediaDidChange()
{
    KXMovieObjectBase::currentMediaDidChange();
    // The resize comes before the two notices, so observers that redraw on them already find the
    // new size. These notices close the pair opened in currentMediaWillChange.
    resizeForNewMediaIfNeeded();
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMovieFrameContentAttribute::protocol());
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMovieControllerVisualStateAttribute::protocol());
}

// A second chance for a resize that was still pending because no movie could be opened when the
// media changed. Without a pending resize this adds nothing to the base class.
void KXMovieObject::didConnectToSupport()
{
    KXMovieObjectBase::didConnectToSupport();
    resizeForNewMediaIfNeeded();
}

void KXMovieObject::applyAttributesToMovie()
{
    KXMovieObjectBase::applyAttributesToMovie();
    // The scene checks look at the movie the proxy has loaded, so they run after the base class
    // has applied its attributes. The bar flag is then written directly, without an undo step or a
    // notice.
    checkNewMovieToQTVRAndNotifyIfChanged();
    checkNewMovieToPanoramaObjectAndNotifyIfChanged();
    canUseMovieController_ = checkCanUseMovieController();
}

void KXMovieObject::readAttributesFromMovie()
{
    KXMovieObjectBase::readAttributesFromMovie();
    // Takes the movie the proxy already has loaded instead of calling movie(). With no loaded
    // movie the stored angles are left as they are, not reset to 0.
    KXMovieProxy* proxy = moviePtr();
    KXMovie* opened = proxy ? proxy->loadedMovie() : nullptr;
    KXMovieObjectData* data = movieObjectNodeData();
    if (!opened || !data) return;
    data->setTiltAngle(opened->tiltAngle());
    data->setPanAngle(opened->panAngle());
    data->setFieldOfView(opened->fieldOfView());
}

std::set<std::string> KXMovieObject::mediaUIDsForOptimization()
{
    KXUID* uid = mediaUID();
    if (!uid) return {};
    return { uid->stringValue() };
}

// MARK: Size and geometry behaviour

plat::Size KXMovieObject::defaultSize() const
{
    // An empty object, or one whose movie cannot be opened, gets 320 by 240, so callers have a
    // usable size even without media.
    auto* self = const_cast<KXMovieObject*>(this);
    if (self->isQuorEmpty()) return { 320, 240 };
    KXMovie* opened = self->movie();
    if (!opened) return { 320, 240 };
    return opened->originalSize();
}

// Sets the default size, fitted to the card when the movie is larger than the card in either
// direction or covers more than 90 percent of its area. On a 1024 by 768 card, a 640 by 480 movie
// keeps its size, a 1920 by 1080 one becomes 1024 by 576, and a 1000 by 740 one grows to about
// 1024 by 758.
void KXMovieObject::stretchIfNeededToCardSize(plat::Size cardSize)
{
    auto* size = plat::query<KXMutableSizeAttributes>(this);
    if (!size) return;
    plat::Size fitted = size->defaultSize();
    const double w = fitted.width, h = fitted.height, W = cardSize.width, H = cardSize.height;
    // Written as a negated test so that NaN fails it too. A zero, negative or infinite side would
    // spoil the divisions below, so such a size is set unfitted.
    if (!(w > 0 && h > 0 && W > 0 && H > 0) || !std::isfinite(w * h) || !std::isfinite(W * H)) {
        size->setSize(fitted);
        return;
    }
    if (w > W || h > H || w * h > 0.9 * W * H) {
        // The wider of the two shapes decides which side touches the card: a movie wider in shape
        // than the card takes the full width, any other takes the full height. The remaining side
        // follows from the aspect, so the picture is not distorted.
        const double aspect = w / h;
        fitted = aspect > W / H ? plat::Size(W, W / aspect) : plat::Size(aspect * H, H);
    }
    size->setSize(fitted);
}

// An object without media counts as hidden whatever its stored visibility says, and canBeHidden
// refuses to hide it, since there is nothing to show or hide.
bool KXMovieObject::isHidden() { return isQuorEmpty() || KXMovieObjectBase::isHidden(); }

bool KXMovieObject::canBeHidden() { return !isQuorEmpty() && KXMovieObjectBase::canBeHidden(); }

plat::Size KXMovieObject::sizeWithControllerForSizeWithoutController(plat::Size size)
{
    return { size.width, size.height + KXMovieWithController::kControllerHeight };
}

// Undoes sizeWithControllerForSizeWithoutController, but the height stops at 0. For an object
// lower than the bar the round trip therefore gives back a larger height than it started with.
plat::Size KXMovieObject::sizeWithoutControllerForSizeWithController(plat::Size size)
{
    return { size.width, std::max(0.0, double(size.height) - KXMovieWithController::kControllerHeight) };
}

// With the bar on, the object's size already includes it; otherwise the bar's height is added.
// Without geometry the calculation starts from an empty size.
plat::Size KXMovieObject::sizeOfMovieObjectWithController()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    const plat::Size size = geometry ? geometry->size() : plat::Size();
    if (quorHasController()) return size;
    return sizeWithControllerForSizeWithoutController(size);
}

float KXMovieObject::movieProportion()
{
    KXMovieObjectData* data = movieObjectNodeData();
    return data ? data->movieProportion() : 1.0f;
}

void KXMovieObject::setMovieProportion(float proportion)
{
    // The proportion is width divided by height, so zero, negative and non-finite values have no
    // meaning and become 1, a square.
    if (!std::isfinite(proportion) || proportion <= 0) proportion = 1;
    if (KXMovieObjectData* data = movieObjectNodeData()) data->setMovieProportion(proportion);
}

float KXMovieObject::movieProportionForSizeHasController(plat::Size size, bool withController)
{
    // The bar's height comes off first, because the proportion is that of the picture alone. A
    // picture area of 640 by 480 gives about 1.33 with or without a bar below it. A side that is
    // zero or almost zero gives 1 instead of a division by it.
    if (withController) size = sizeWithoutControllerForSizeWithController(size);
    const float w = float(size.width), h = float(size.height);
    if (KXFuzzyPositive(w) && KXFuzzyPositive(h) && std::isfinite(w / h)) return w / h;
    return 1.0f;
}

void KXMovieObject::updateMovieProportionIfNecessaryFromSizeHasController(plat::Size size, bool withController)
{
    // An object that keeps its aspect ratio keeps its stored proportion as well; only a freely
    // resized one has it worked out again from the new size.
    if (auto* resizing = plat::query<KXResizingBehaviorAttributes>(this))
        if (resizing->prefersToMaintainSizeAspectRatio()) return;
    setMovieProportion(movieProportionForSizeHasController(size, withController));
}

void KXMovieObject::resizeForNewMediaIfNeeded()
{
    // The mark is cleared only at the end, after a movie was opened. A call that finds no movie
    // leaves it set, so a later call can still do the resize.
    if (!shouldResizeForNewMedia_) return;
    KXMovie* opened = movie();
    if (!opened) return;
    if (auto* size = plat::query<KXMutableSizeAttributes>(this)) {
        const plat::Size natural = opened->size();
        // A movie that reports no width or height, as one without a picture may, leaves the
        // object's present size alone.
        if (natural.width > 0 && natural.height > 0) size->setSize(natural);
        setMovieProportion(movieProportionForSizeHasController(size->size(), hasController()));
    }
    shouldResizeForNewMedia_ = false;
}

// MARK: The picture

plat::Rect KXMovieObject::movieRect()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    if (!geometry) return {};
    plat::Rect bounds = geometry->boundingRect();
    // The bar takes its height from the end of the rectangle with the larger y, so the origin
    // stays put. An object lower than the bar has a picture of height 0, not a negative one.
    if (hasController() && quorCanUseController())
        bounds.size.height = std::max(0.0, double(bounds.size.height) - KXMovieWithController::kControllerHeight);
    return bounds;
}

plat::Rect KXMovieObject::movieControllerRect()
{
    // A bar that is switched on but cannot be used, because the object is flipped or turned, has
    // an empty rectangle, and movieRect then gives the picture the full height.
    if (!quorHasController() || !quorCanUseController()) return {};
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    if (!geometry) return {};
    const plat::Rect bounds = geometry->boundingRect();
    // In an object lower than the bar, the bar shrinks to the object's height and so never sticks
    // out of it. For bounds from y 100 to 400 and a bar of height b, the result runs from 400 - b
    // to 400.
    const double height = std::min(double(bounds.size.height), double(KXMovieWithController::kControllerHeight));
    return plat::Rect(bounds.origin.x, bounds.origin.y + bounds.size.height - height, bounds.size.width, height);
}

KXMovieRenderer* KXMovieObject::movieRenderer()
{
    KXMovie* opened = movie();
    return opened ? opened->movieRenderer() : nullptr;
}

plat::Rect KXMovieObject::relativeMovieSourceRect()
{
    KXMovieObjectData* data = movieObjectNodeData();
    // The rectangle is in fractions of the picture, so 0, 0, 1, 1 stands for the whole of it.
    return data ? data->relativeMovieSourceRect() : plat::Rect(0, 0, 1, 1);
}

void KXMovieObject::setRelativeMovieSourceRect(plat::Rect rect)
{
    KXMovieObjectData* data = movieObjectNodeData();
    if (!data) return;
    const plat::Rect old = data->relativeMovieSourceRect();
    // An unchanged rectangle returns before undoableMovieChange and so leaves no empty undo step.
    if (old == rect) return;
    // The first closure puts the old value back through this same setter, the second makes the
    // change. Undoing therefore passes through undoableMovieChange again.
    undoableMovieChange(
        "Relative Movie Source Rect Change", KXRelativeMovieSourceRectAttribute::protocol(),
        [this, old] { setRelativeMovieSourceRect(old); }, [data, rect] { data->setRelativeMovieSourceRect(rect); });
}

plat::Ref<plat::Image> KXMovieObject::quorCurrentFrameImage()
{
    KXMovie* opened = movie();
    return opened ? opened->currentFrameImage() : nullptr;
}

double KXMovieObject::quorPosterTime()
{
    KXMovie* opened = movie();
    return opened ? opened->posterTime() : 0;
}

double KXMovieObject::quorFramesPerSecond()
{
    KXMovie* opened = movie();
    return opened ? double(opened->framesPerSecond()) : 0;
}

void KXMovieObject::setPrinting(bool flag)
{
    // While this is set, the answers given to the controller bar change: the movie counts as not
    // playing and its time is the poster time, so a printed bar does not depend on playback.
    if (KXMovieObjectData* data = movieObjectNodeData()) data->setPrinting(flag);
}

// Called for each new frame and once more when playback finishes. The bar is announced together
// with the picture because its position moves on with the frames.
void KXMovieObject::notifyMovieNeedsRedraw()
{
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMovieFrameContentAttribute::protocol());
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMovieControllerVisualStateAttribute::protocol());
}

// MARK: The controller bar

bool KXMovieObject::hasController()
{
    KXMovieObjectData* data = movieObjectNodeData();
    return data && data->hasController();
}

void KXMovieObject::setHasController(bool flag)
{
    if (KXMovieObjectData* data = movieObjectNodeData()) data->setHasController(flag);
}

void KXMovieObject::setQuorHasController(bool flag)
{
    // Asking for the state the bar already has leaves no undo step and sends no notice.
    if (flag == hasController()) return;
    auto* size = plat::query<KXSizeAttributes>(this);
    undoableSetHasControllerUseSuppliedSizeSize(flag, false, size ? size->size() : plat::Size());
}

void KXMovieObject::undoableSetHasControllerUseSuppliedSizeSize(bool flag, bool useSuppliedSize, plat::Size size)
{
    // Observers run during the two notices below and could let go of the object; this reference
    // keeps it alive until the method returns.
    plat::Ref<KXMovieObject> keep(this);
    const bool old = hasController();
    if (plat::UndoManager* undo = undoManager()) {
        // Registered before the change, with the old state. When the undo runs, it comes through
        // this method again and registers the opposite step, which makes redo work.
        undo->registerUndo(this, [this, old, useSuppliedSize, size] {
            undoableSetHasControllerUseSuppliedSizeSize(old, !useSuppliedSize, size);
        });
        undo->setActionName(KXLocalizedUndoActionName("Change Movie Controller Visibility"));
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMovieObjectHasControllerAttribute::protocol());
    setHasController(flag);
    // The timer exists only to redraw the bar, so hiding the bar ends it at once, even if the
    // movie plays on.
    if (!flag) invalidateControllerTimer();
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMovieObjectHasControllerAttribute::protocol());
}

// The cached flag covers only flips and rotation; the first test adds that there must be a movie
// to control.
bool KXMovieObject::quorCanUseController() { return moviePtr() != nullptr && canUseMovieController_; }

void KXMovieObject::setCanUseMovieController(bool flag)
{
    // Geometry changes call this again and again, so an unchanged answer must end here, before an
    // undo step or a notice is made.
    if (flag == canUseMovieController_) return;
    const bool old = canUseMovieController_;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old] { setCanUseMovieController(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMovieObjectCanUseControllerAttribute::protocol());
    canUseMovieController_ = flag;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMovieObjectCanUseControllerAttribute::protocol());
}

// Brings an angle in radians into one turn, from 0 up to 2π. 5π loses two turns and gives π; -π/2
// gains one and gives 3π/2. A non-finite angle becomes 0.
float KXMovieObject::normalizedAngle(float angle)
{
    if (!std::isfinite(angle)) return 0;
    if (KXFuzzyAtLeast(angle, kFullTurn)) return angle - kFullTurn * std::floor(angle / kFullTurn);
    if (angle < 0) {
        const float turned = angle + (std::floor(std::fabs(angle) / kFullTurn) + 1) * kFullTurn;
        // A negative whole number of turns lands on a full turn after the addition: -2π gets two
        // turns added and gives 2π. One more turn is taken off so that the result is 0.
        return KXFuzzyAtLeast(turned, kFullTurn) ? turned - kFullTurn : turned;
    }
    return angle;
}

// Allows the bar only for an object that is neither flipped nor turned. Without geometry there is
// nothing to forbid it, so the answer is true.
bool KXMovieObject::checkCanUseMovieController()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    if (!geometry) return true;
    if (geometry->isFlippedVertically() || geometry->isFlippedHorizontally()) return false;
    const float r = normalizedAngle(geometry->rotationAngle());
    // The angle is measured the other way round here, so an unturned object first gives 360
    // degrees, which the next line brings to 0 and within the limit. A quarter turn gives 270 and
    // is refused.
    float degrees = (kFullTurn - r) / float(std::numbers::pi) * 180.0f;
    if (KXFuzzyAtLeast(degrees, 360.0f)) degrees -= 360.0f;
    return std::fabs(degrees) <= 0.01f;
}

void KXMovieObject::geometryDidChanged(KXAttributeNotification*)
{
    // Turning an object from 30 to 40 degrees gives false both times and ends inside the setter;
    // only a change to or from the upright position is announced.
    setCanUseMovieController(checkCanUseMovieController());
}

// The bar's object is made on first use and kept. Its delegate is this object, so whoever drops
// the bar has to clear the delegate first, as destroyMovieWithController and the destructor do.
KXMovieWithController* KXMovieObject::movieWithController()
{
    if (!movieWithController_) {
        movieWithController_ = plat::make<KXMovieWithController>();
        movieWithController_->setDelegate(this);
    }
    return movieWithController_.get();
}

void KXMovieObject::destroyMovieWithController()
{
    if (!movieWithController_) return;
    // The delegate is cleared before the reference is dropped, since another holder could keep the
    // bar alive and go on asking this object.
    movieWithController_->setDelegate(nullptr);
    movieWithController_ = nullptr;
}

// MARK: Rotation and flips

float KXMovieObject::movieRotationAngle()
{
    KXMovieObjectData* data = movieObjectNodeData();
    // Normalized on reading too, so an angle that reached the data by another way than the setter
    // still comes out within one turn.
    return data ? normalizedAngle(data->movieRotationAngle()) : 0.0f;
}

void KXMovieObject::setMovieRotationAngle(float angle)
{
    const float normalized = normalizedAngle(angle);
    // Unlike the flip setters, which write this object's data only, the angle goes to each node
    // the call returns. Nodes that are not movie objects, or have no data, are skipped.
    for (const plat::Ref<KXNode>& node : allNodesWithCurrentNodeData())
        if (auto* object = plat::objectCast<KXMovieObject>(node.get()))
            if (KXMovieObjectData* data = object->movieObjectNodeData()) data->setMovieRotationAngle(normalized);
}

bool KXMovieObject::isMovieFlippedHorizontal()
{
    KXMovieObjectData* data = movieObjectNodeData();
    return data && data->isMovieFlippedHorizontal();
}

void KXMovieObject::setMovieFlippedHorizontal(bool flag)
{
    if (KXMovieObjectData* data = movieObjectNodeData()) data->setMovieFlippedHorizontal(flag);
}

bool KXMovieObject::isMovieFlippedVertical()
{
    KXMovieObjectData* data = movieObjectNodeData();
    return data && data->isMovieFlippedVertical();
}

void KXMovieObject::setMovieFlippedVertical(bool flag)
{
    if (KXMovieObjectData* data = movieObjectNodeData()) data->setMovieFlippedVertical(flag);
}

// A flip is its own inverse, so undo simply calls the same method again. The change reads the flag
// when it runs and needs no stored old value.
void KXMovieObject::quorFlipHorizontal()
{
    undoableMovieChange(
        "Flip Horizontally", KXVisualAttribute::protocol(), [this] { quorFlipHorizontal(); },
        [this] { setMovieFlippedHorizontal(!isMovieFlippedHorizontal()); });
}

void KXMovieObject::quorFlipVertical()
{
    undoableMovieChange(
        "Flip Vertically", KXVisualAttribute::protocol(), [this] { quorFlipVertical(); },
        [this] { setMovieFlippedVertical(!isMovieFlippedVertical()); });
}

// MARK: Opacity and erasing

void KXMovieObject::setQuorOpacity(float value)
{
    if (!std::isfinite(value)) return;
    // Clamping comes before the comparison, so asking for 1.5 on a fully opaque object counts as
    // no change and leaves no undo step.
    value = std::clamp(value, 0.0f, 1.0f);
    const float old = opacity();
    if (fuzzyEqual(value, old)) return;
    undoableMovieChange(
        "Change Opacity", KXOpacityAttribute::protocol(), [this, old] { setQuorOpacity(old); },
        [this, value] { setOpacity(value); });
}

bool KXMovieObject::eraseWhenDone()
{
    KXMovieObjectData* data = movieObjectNodeData();
    return data && data->eraseWhenDone();
}

void KXMovieObject::setEraseWhenDone(bool flag)
{
    if (KXMovieObjectData* data = movieObjectNodeData()) data->setEraseWhenDone(flag);
}

void KXMovieObject::setQuorEraseWhenDone(bool flag)
{
    // There is no comparison with the old value here: setting the same flag again still goes
    // through undoableMovieChange. The flag takes effect in finishPlayback, when the movie reaches
    // its end in player mode.
    const bool old = eraseWhenDone();
    undoableMovieChange(
        "Toggle Erase When Done", KXMovieObjectEraseWhenDoneAttribute::protocol(),
        [this, old] { setQuorEraseWhenDone(old); }, [this, flag] { setEraseWhenDone(flag); });
}

// MARK: QuickTime VR

bool KXMovieObject::isQuorQTVR() { return moviePtr() && isQTVRMovie_; }

// Like isQuorQTVR, this answers from a flag found when attributes were last applied to the movie,
// so asking does not open it. Without a movie proxy the answer is false.
bool KXMovieObject::isQuorPanoramaObject() { return moviePtr() && isPanoramaObject_; }

void KXMovieObject::checkNewMovieToQTVRAndNotifyIfChanged()
{
    KXMovieProxy* proxy = moviePtr();
    KXMovie* opened = proxy ? proxy->loadedMovie() : nullptr;
    // No loaded movie counts as no scene, so the flag falls back to false when a scene is replaced
    // by media that is not loaded.
    const bool scene = opened && opened->isQTVRMovie();
    if (scene == isQTVRMovie_) return;
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMovieObjectQTVRMovieAttributes::protocol());
    isQTVRMovie_ = scene;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMovieObjectQTVRMovieAttributes::protocol());
}

void KXMovieObject::checkNewMovieToPanoramaObjectAndNotifyIfChanged()
{
    KXMovieProxy* proxy = moviePtr();
    KXMovie* opened = proxy ? proxy->loadedMovie() : nullptr;
    const bool panorama = opened && opened->isPanoramaObject();
    // Notices go out only when the flag really changes, with the new value written between them.
    // Both scene checks announce the same attribute, so an observer has to ask which of the two
    // flags changed.
    if (panorama == isPanoramaObject_) return;
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMovieObjectQTVRMovieAttributes::protocol());
    isPanoramaObject_ = panorama;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMovieObjectQTVRMovieAttributes::protocol());
}

float KXMovieObject::quorFieldOfView()
{
    KXMovieObjectData* data = movieObjectNodeData();
    // The view angles are read from the stored data, so they are known even while no movie is
    // open.
    return data ? data->fieldOfView() : 0.0f;
}

float KXMovieObject::quorPanAngle()
{
    KXMovieObjectData* data = movieObjectNodeData();
    return data ? data->panAngle() : 0.0f;
}

float KXMovieObject::quorTiltAngle()
{
    KXMovieObjectData* data = movieObjectNodeData();
    return data ? data->tiltAngle() : 0.0f;
}

void KXMovieObject::setQuorFieldOfView(float angle)
{
    KXMovieObjectData* data = movieObjectNodeData();
    if (!data || !std::isfinite(angle) || fuzzyEqual(angle, data->fieldOfView())) return;
    KXMovie* opened = movie();
    if (!opened) return;
    opened->setFieldOfView(angle);
    // What the movie reports after the change is stored, not the angle asked for, so the data
    // follows any limit the movie applies. Pan and tilt are read back as well, since a change of
    // the field of view can shift them.
    data->setFieldOfView(opened->fieldOfView());
    data->setPanAngle(opened->panAngle());
    data->setTiltAngle(opened->tiltAngle());
}

void KXMovieObject::setQuorPanAngle(float angle)
{
    KXMovieObjectData* data = movieObjectNodeData();
    if (!data || !std::isfinite(angle) || fuzzyEqual(angle, data->panAngle())) return;
    KXMovie* opened = movie();
    if (!opened) return;
    opened->setPanAngle(angle);
    // Stored from the movie's answer, as for the field of view. Without an open movie the method
    // has already returned, so the data does not take on an angle the movie never saw.
    data->setPanAngle(opened->panAngle());
}

void KXMovieObject::setQuorTiltAngle(float angle)
{
    KXMovieObjectData* data = movieObjectNodeData();
    if (!data || !std::isfinite(angle) || fuzzyEqual(angle, data->tiltAngle())) return;
    KXMovie* opened = movie();
    if (!opened) return;
    opened->setTiltAngle(angle);
    data->setTiltAngle(opened->tiltAngle());
}

// Each use defines one method that asks the open movie for a limit. Without a movie both the
// minimum and the maximum are 0, so a caller should not read that pair as a real range.
#define KX_QTVR_LIMIT(name, getter)                                                                                    \
    float KXMovieObject::name()                                                                                        \
    {                                                                                                                  \
        KXMovie* opened = movie();                                                                                     \
        return opened ? opened->getter() : 0.0f;                                                                       \
    }
KX_QTVR_LIMIT(quorFieldOfViewMaxValue, maxFieldOfView)
KX_QTVR_LIMIT(quorFieldOfViewMinValue, minFieldOfView)
KX_QTVR_LIMIT(quorPanAngleMaxValue, maxPanAngle)
KX_QTVR_LIMIT(quorPanAngleMinValue, minPanAngle)
KX_QTVR_LIMIT(quorTiltAngleMaxValue, maxTiltAngle)
KX_QTVR_LIMIT(quorTiltAngleMinValue, minTiltAngle)
#undef KX_QTVR_LIMIT

// MARK: Names, features, interfaces

std::string KXMovieObject::recordName() { return quorName(); }

std::string KXMovieObject::defaultRecordName()
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "MyVideoRecord", "MyVideoRecord", "");
}

bool KXMovieObject::supportsEffectPerObject()
{
    // Scenes and panoramas refuse effects per object outright; for other movies the base class
    // decides.
    if (isQuorQTVR() || isQuorPanoramaObject()) return false;
    return KXMovieObjectBase::supportsEffectPerObject();
}

std::vector<std::string> KXMovieObject::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXMovieObjectBase::keysForExtraLoadingWithCodingContext(context);
    keys.insert(keys.end(),
        { "hasController", "eraseWhenDone", "opacity", "movieFlippedHorizontal", "movieFlippedVertical",
            "movieRotationAngle" });
    // The proportion follows from the size of one particular object, so it is left out when only a
    // style is coded and does not travel to objects of another size.
    if (!EXIsObjectStyleCoding(context)) keys.push_back("movieProportion");
    return keys;
}

// Answers a request for an interface in a fixed order: the two installed makers, then the geometry
// adaptor and the frame rate, then the base class. A group whose maker is not installed falls
// through to the later steps.
plat::Object* KXMovieObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    auto matches = [&](std::initializer_list<const plat::Protocol*> list) {
        for (const plat::Protocol* p : list)
            if (KXProtocolsEqual(&interface, p)) return true;
        return false;
    };
    if (gVisualMaker
        && matches({ &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
            &KXPlayerVisualization::protocol(), &KXObjectListPaletteVisualization::protocol() }))
        return gVisualMaker(this, interface);
    if (gHitTestingMaker
        && matches({ &KXHitTestingVisualization::protocol(), &KXPlayerHitTestingVisualization::protocol(),
            &KXEditorHitTestingVisualization::protocol() }))
        return gHitTestingMaker(this, interface);
    if (matches({ &KXGeometryBehaviorAdapting::protocol() }))
        return plat::autoreleased(KXMovieObjectGeometryBehaviorAdaptor::adaptorWithMovieObject(this));
    // A QuickTime VR scene has no frame rate to offer, so the answer is null at once, without
    // asking the base class.
    if (matches({ &KXFramesPerSecondAttributes::protocol() })) return isQuorQTVR() ? nullptr : this;
    return KXMovieObjectBase::queryNewQuorInterface(interface);
}

plat::Object* KXMovieObject::queryDefaultHitTester() { return plat::autoreleased(plat::make<KXVisualHitTester>(this)); }

plat::Object* KXMovieObject::queryEditorHitTester()
{
    // The protocol passed along picks which visualization is tested. It is one of those
    // queryNewQuorInterface hands to the hit-testing maker, as is the player one used below.
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXEditorHitTestingVisualization::protocol()));
}

plat::Object* KXMovieObject::queryInteractiveHitTester()
{
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXPlayerHitTestingVisualization::protocol()));
}

plat::Object* KXMovieObject::queryInteractivePlayerItem()
{
    // A new wrapper is made for each query and handed over autoreleased, so a caller that needs it
    // longer has to hold its own reference.
    return plat::autoreleased(plat::make<KXInteractiveMovieObject>(this));
}

plat::Dictionary KXMovieObject::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    plat::Dictionary map = KXMovieObjectBase::attributeToNotificationMapForCodingOperation(operation);
    addOpacityToNotificationMap(map);
    return map;
}

// MARK: Comparison

bool KXMovieObject::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* self = const_cast<KXMovieObject*>(this);
    auto* movie = plat::objectCast<KXMovieObject>(const_cast<plat::Object*>(other));
    if (!movie) return false;
    KXUID* mine = self->quorUID();
    KXUID* theirs = movie->quorUID();
    // The pointers are compared first, so two objects without a UID pass this test, while one with
    // and one without do not. Different UID objects with the same value also pass.
    if (mine != theirs && !(mine && theirs && mine->isEqual(theirs))) return false;
    return self->isQuorEqual(movie);
}

// Compares settings and live state together, so the result can change when one of two otherwise
// equal objects starts to play. Angles and volume use the general fuzzy comparison, duration and
// start time the finer one that scales with the values.
bool KXMovieObject::isQuorEqual(KXNode* other)
{
    auto* movie = plat::objectCast<KXMovieObject>(other);
    if (!movie || !KXMovieObjectBase::isQuorEqual(other)) return false;
    if (quorCanUseController() != movie->quorCanUseController()) return false;
    if (quorHasController() != movie->quorHasController()) return false;
    if (quorEraseWhenDone() != movie->quorEraseWhenDone()) return false;
    if (isQuorQTVR() != movie->isQuorQTVR()) return false;
    if (!fuzzyEqual(quorTiltAngle(), movie->quorTiltAngle())) return false;
    if (!fuzzyEqual(quorPanAngle(), movie->quorPanAngle())) return false;
    if (!fuzzyEqual(quorFieldOfView(), movie->quorFieldOfView())) return false;
    if (!fuzzyEqual(quorVolume(), movie->quorVolume())) return false;
    if (!fineEqual(quorDuration(), movie->quorDuration())) return false;
    if (!fineEqual(quorStartTime(), movie->quorStartTime())) return false;
    if (!KXEqualTimeRanges(quorPlayRange(), movie->quorPlayRange())) return false;
    if (isQuorPlaying() != movie->isQuorPlaying()) return false;
    KXUID* mine = mediaUID();
    KXUID* theirs = movie->mediaUID();
    // Two objects that both have no media count as equal here; if only one has media, they differ.
    return mine == theirs || (mine && theirs && mine->isEqual(theirs));
}
