/*
 * Draws stacks, cards and card objects into bitmap images, at a given size or for the HTML5 and
 * tablet exports. The general path ends in drawnPicture, which asks the object for a renderer and
 * scales its bounds onto the image; a stack is replaced by its first card on the way. A card
 * pictured for export first goes through KXCardExportPreparation, which runs the current run loop
 * while videos and web elements get something to show. Exports of single card objects instead
 * alter the object briefly through scope guards, draw, and put it back. The provider class at the
 * end offers these functions through the object's interface query.
 */
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXVideoStreamAttributes.h"
#include "deckcore/model/KXWebElementAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXGenericVisualization.h"
#include "deckcore/render/KXPresentationContext.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/render/KXUserObjectImageProvider.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/undo/KXUndoRegistrationPause.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>
#include <vector>

using Image = KXUserObjectVisualExtensions::Image;

namespace {

// The most pixels a side of a picture made here may have, as for every bitmap of the project.
constexpr double kMaxPictureSide = 32768;

bool isCard(KXUserObject* object) { return plat::objectCast<KXCard>(object) != nullptr; }
bool isStack(KXUserObject* object) { return plat::objectCast<KXStack>(object) != nullptr; }
// Null counts as no card object, so the exports that begin with this test give their empty result
// for a null object just as they do for a card or a stack.
bool isCardObject(KXUserObject* object) { return object && !isCard(object) && !isStack(object); }

// The card a stack is pictured as: its first card.
KXCard* posterCardOf(KXStack* stack)
{
    // Children of another kind are passed over, so the poster is the first card in child order
    // even when something else stands before it.
    for (const auto& child : stack->quorChildren())
        if (auto* card = plat::objectCast<KXCard>(child.get())) return card;
    return nullptr;
}

// Whether a rectangle can be the area of a picture: finite, positive, and within the pixel limit
// once made integral.
bool isPictureRect(const plat::Rect& rect)
{
    // Finiteness has to be tested first: a NaN width is not <= 0, so the comparisons alone would
    // let it through to the rounding below.
    if (!plat::rectIsFinite(rect) || rect.size.width <= 0 || rect.size.height <= 0) return false;
    // The limit is tested on the rounded rectangle, which can be wider than the given one: x 0.5
    // with width 32767.8 ends at 32768.3, so it covers 0 to 32769 and is refused although its own
    // width is below the limit.
    const plat::Rect integral = plat::rectIntegral(rect);
    return integral.size.width <= kMaxPictureSide && integral.size.height <= kMaxPictureSide;
}

// A new image of `size` whose focus is locked with a flipped user space (origin at the top left,
// y downwards); null when no bitmap can be made.
Image focusedFlippedImage(plat::Size size)
{
    if (!isPictureRect({ 0, 0, size.width, size.height })) return nullptr;
    Image image = plat::PlatformImage::create(size);
    // From here on the focus belongs to the caller, who must call unlockFocus() once the drawing
    // is done. On failure nothing is locked and null is returned, so the callers leave without
    // unlocking.
    if (!image->lockFocus()) return nullptr;
    // Maps y to height - y: in an image 100 high, y 0 goes to 100, the top edge of the bitmap's
    // upward axis, and y 100 goes to 0. Transforms the callers add afterwards work in this flipped
    // space.
    image->focusContext()->concatCTM({ 1, 0, 0, -1, 0, size.height });
    return image;
}

std::vector<KXUserObjectShapeProvider>& shapeProviders()
{
    // A local static is built at the first call, so a provider can be added from a static
    // initializer of another source file, whatever order those run in.
    static std::vector<KXUserObjectShapeProvider> providers;
    return providers;
}

void drawRegionWithoutDrawable(KXGenericRenderer* renderer, const KXRegion* region)
{
    // The delegate gets no drawable, so the caller must have locked the focus of the image that is
    // to receive the drawing, and set its transform, before calling this.
    auto delegate = KXGenericRenderDelegate::delegateWithDrawable(nullptr);
    renderer->drawRegionWithDelegate(region, delegate.get());
}

// The object shown in the player for the life of the scope, its hidden flag put back after.
class ShownInPlayer {
public:
    // Writes only when the flag was set; an object already shown is not touched, neither here nor
    // in the destructor. That also lets the scopes nest: an inner one finds the flag cleared, does
    // nothing, and leaves the object shown for the outer one.
    explicit ShownInPlayer(KXUserObject* object)
        : attributes_(plat::query<KXMutableCardObjectAttributes>(object))
    {
        if (attributes_ && attributes_->isHiddenInPlayer()) {
            attributes_->setHiddenInPlayer(false);
            restore_ = true;
        }
    }
    ~ShownInPlayer()
    {
        if (restore_) attributes_->setHiddenInPlayer(true);
    }
    // A copy would put the flag back when it ends, while the first scope still counts on the
    // object being shown.
    ShownInPlayer(const ShownInPlayer&) = delete;
    ShownInPlayer& operator=(const ShownInPlayer&) = delete;

private:
    KXMutableCardObjectAttributes* attributes_;
    bool restore_ = false;
};

// The stored opacity at 1 for the life of the scope, without announcing it either way.
class FullOpacity {
public:
    explicit FullOpacity(KXUserObject* object)
    {
        // The opacity is changed in the stored data directly, not through the object. An object
        // that is no KXConcreteCardObject, or has no data, keeps its opacity, and the destructor
        // then does nothing.
        auto* cardObject = plat::objectCast<KXConcreteCardObject>(object);
        data_ = cardObject ? cardObject->cardObjectData() : nullptr;
        if (data_) {
            saved_ = data_->opacity();
            data_->setOpacity(1.0f);
        }
    }
    ~FullOpacity()
    {
        if (data_) data_->setOpacity(saved_);
    }
    FullOpacity(const FullOpacity&) = delete;
    FullOpacity& operator=(const FullOpacity&) = delete;

private:
    // Holds the data itself, so that the saved opacity goes back into the same storage it was read
    // from.
    plat::Ref<KXConcreteCardObjectData> data_;
    float saved_ = 1;
};

// The shadow switched off for the life of the scope when it is on, each switch announced as a
// change of KXShadowEnabledAttribute so that the layers drop what they know of the shadow.
class ShadowOff {
public:
    explicit ShadowOff(KXUserObject* object)
        : object_(object)
        , shadow_(plat::query<KXMutableShadowAttributes>(object))
    {
        // A shadow that is already off is left alone and not switched on at the end, so an inner
        // scope cannot bring back the shadow an outer one has switched off.
        if (shadow_ && shadow_->isQuorShadowEnabled()) {
            enabled_ = true;
            set(false);
        }
    }
    ~ShadowOff()
    {
        if (enabled_) set(true);
    }
    ShadowOff(const ShadowOff&) = delete;
    ShadowOff& operator=(const ShadowOff&) = delete;

private:
    void set(bool enabled)
    {
        // An object that stores its shadow has the flag written straight into its data, so the
        // change must be announced by hand here; without the notice, layers would go on using the
        // shadow they know.
        if (auto* shadowed = plat::objectCast<KXShadowedObject>(object_)) {
            if (KXShadowedObjectData* data = shadowed->shadowedObjectData()) data->setShadowEnabled(enabled);
            shadowed->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXShadowEnabledAttribute::protocol());
        } else {
            // Not stored by this kind: the setter stores and announces (undo registration is off).
            shadow_->setQuorShadowEnabled(enabled);
        }
    }

    KXUserObject* object_;
    KXMutableShadowAttributes* shadow_;
    bool enabled_ = false;
};

// The rectangle of a renderer's whole drawing, or the null rectangle when it draws nothing.
plat::Ref<KXRegion> boundingRegionOf(KXGenericRenderer* renderer)
{
    // Folds three cases into null: no renderer, no region, and an empty region. Callers then need
    // a single test for an object that draws nothing.
    plat::Ref<KXRegion> region = renderer ? renderer->boundingRegion() : nullptr;
    return region && !region->isEmpty() ? region : nullptr;
}

// The picture of a card object or card (after any export preparation): B, the renderer's
// bounds, scaled onto the target rectangle.
Image drawnPicture(KXUserObject* object, plat::Size size, const plat::Protocol* interface)
{
    if (!object || !interface) return nullptr;
    plat::Ref<KXGenericRenderer> renderer
        = KXUserObjectVisualExtensions::KXUserObjectVisualExtensions_queryRendererForVisualizationProtocol(
            object, interface);
    if (!renderer) return nullptr;
    const plat::Rect bounds = KXUserObjectVisualExtensions::boundingRectUsingRenderer(object, renderer.get());
    plat::Rect target { 0, 0, size.width, size.height };
    // An empty size asks for the natural size: the target becomes the bounds and both scale
    // factors below come out as 1.
    if (plat::rectIsEmpty(target)) target = bounds;
    // An object that draws nothing has no bounds to scale from.
    if (!isPictureRect(bounds) || !isPictureRect(target)) return nullptr;
    // The image has whole-pixel sides while the scale uses the unrounded target: a size of 100.5
    // by 50 gives an image 101 by 50.
    Image image = focusedFlippedImage(plat::rectIntegral(target).size);
    if (!image) return nullptr;
    // Each axis has its own factor, so the picture fills the target even if that changes its
    // proportions: bounds of 400 by 200 on a target of 200 by 200 give sx 0.5 and sy 1.
    const double sx = target.size.width / bounds.size.width, sy = target.size.height / bounds.size.height;
    image->focusContext()->concatCTM({ sx, 0, 0, sy, -target.origin.x * sx, -target.origin.y * sy });
    drawRegionWithoutDrawable(renderer.get(), KXRegion::regionWithRect(bounds).get());
    image->unlockFocus();
    return image;
}

} // namespace

// MARK: - The export preparation of a card

// Starts the movies and live video of a card and waits, running the current run loop, until each
// of them has shown a frame and each web element has loaded, or the wait's time is up. It is the
// observer of those objects meanwhile, and keeps what it waits for alive.
class KXCardExportPreparation : public plat::Object {
    QUOR_OBJECT(KXCardExportPreparation, plat::Object)
public:
    explicit KXCardExportPreparation(KXCard* card)
        : card_(card)
    {
    }

    static plat::Sel webElementDidLoadSelector()
    {
        static const plat::Sel selector("KXUserObject_KXUserObjectVisualExtensions_webElementDidLoad:");
        return selector;
    }
    static plat::Sel videoFrameSelector()
    {
        static const plat::Sel selector("playedObjectDidChangeVideoFrame:");
        return selector;
    }

    void prepare(bool withLiveVideo)
    {
        // The three steps belong together: await() registers and starts, wait() runs the loop,
        // finish() undoes both. finish() has to follow a timeout as well, because the caller drops
        // this object right afterwards and it must not stay registered as an observer.
        pending_ = 0;
        // A copy of the list: starting an object may change the card's children.
        for (const auto& child : card_->quorChildren())
            if (child) await(child.get(), withLiveVideo);
        wait();
        finish();
    }

    void KXUserObject_KXUserObjectVisualExtensions_webElementDidLoad(KXAttributeNotification* notification)
    {
        arrived(notification, false);
    }
    void playedObjectDidChangeVideoFrame(KXAttributeNotification* notification) { arrived(notification, true); }

protected:
    ~KXCardExportPreparation() override = default;

private:
    // One object being waited for. The controller is kept because the observation has to be
    // removed from the same one it was added to; `started` marks what finish() may have to stop,
    // which web elements never need.
    struct Awaited {
        plat::Ref<KXNode> object;
        KXAttributeObserving* controller;
        bool video;
        bool started;
        bool arrived = false;
        // The stream's implementation, where the object has one of its own: it receives the
        // frames, and lives only as long as someone holds it.
        plat::Ref<plat::Object> stream = nullptr;
    };

    void await(KXNode* child, bool withLiveVideo)
    {
        // Answering the stream interface decides the path: such a child is started as video,
        // another can only be awaited as a web element. A child that fits neither adds nothing to
        // pending_, so a card without such objects gets through wait() at once.
        plat::Ref<plat::Object> stream(child->queryQuorInterface(KXVideoStreamAttributes::protocol()));
        const bool video = stream != nullptr;
        if (!video) {
            auto* web = plat::query<KXWebElementAttributes>(child);
            // A web element that already has a preview image has something to draw, so there is
            // nothing to wait for.
            if (!web || web->previewImage()) return;
            KXAttributeObserving* controller = web->attributeObservingController();
            if (!controller) return;
            controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, webElementDidLoadSelector(),
                KXAttributeDidChange, &KXWebElementContentAttribute::protocol(), -0.25f);
            awaited_.push_back({ child, controller, false, false });
            ++pending_;
            return;
        }
        // Without live video, a child that answers KXLiveVideoAttributes is never started;
        // recorded movies still are.
        if (!withLiveVideo && child->queryQuorInterface(KXLiveVideoAttributes::protocol())) return;
        auto* playable = plat::query<KXPlayableObjectAttributes>(child);
        // What already plays is neither awaited nor entered in the list, so finish() cannot stop a
        // playback that was running before the export.
        if (!playable || playable->isQuorPlaying()) return;
        KXAttributeObserving* controller = KXAttributeObservingControllerOf(child);
        if (!controller) return;
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(
            this, videoFrameSelector(), KXAttributeDidChange, &KXVideoFrameAttribute::protocol(), -0.25f);
        playable->quorStart(card_.get());
        // Starting may have no effect, so the state is asked again. A child that does not play
        // would never send a frame and would hold up wait() until its time ran out. Its
        // observation is removed right here, because finish() removes those of listed entries
        // only.
        if (playable->isQuorPlaying()) {
            awaited_.push_back({ child, controller, true, true, false, std::move(stream) });
            ++pending_;
        } else {
            controller->removeObserverSelectorOfChangesOfAttribute(
                this, videoFrameSelector(), KXAttributeDidChange, &KXVideoFrameAttribute::protocol());
        }
    }

    // A frame came or a page loaded: a movie is stopped again; each object counts once.
    void arrived(KXAttributeNotification* notification, bool video)
    {
        plat::Object* object = notification ? notification->object() : nullptr;
        for (Awaited& entry : awaited_) {
            // The kind must match as well as the object, and an entry that has arrived is skipped.
            // A movie that reports three frames therefore lowers pending_ by one, not three, and
            // cannot end the wait on behalf of another object.
            if (entry.object.get() != object || entry.video != video || entry.arrived) continue;
            if (video) {
                auto* playable = plat::query<KXPlayableObjectAttributes>(entry.object.get());
                if (!playable) return;
                playable->quorStop();
            }
            entry.arrived = true;
            if (pending_ > 0) --pending_;
            return;
        }
    }

    // Runs the current run loop a tenth of a second at a time until nothing is awaited or the
    // time is up. Each step waits for a timer of its own, so that the loop waits (and a test's
    // virtual clock moves) even when nothing else is scheduled.
    void wait()
    {
        plat::RunLoop* loop = plat::RunLoop::current();
        const double deadline = plat::Clock::now().sinceReferenceDate + KXUserObjectVisualExtensions::ExportWaitSeconds;
        // The notifications that lower pending_ come in while the loop below runs. With nothing
        // awaited the body is not entered and no time passes.
        while (pending_ > 0) {
            const plat::Date limit { plat::Clock::now().sinceReferenceDate + 0.1 };
            plat::Ref<plat::Timer> step = plat::Timer::make(limit, 0, [](plat::Timer*) {});
            loop->addTimer(step.get(), plat::DefaultRunLoopMode);
            loop->runUntilDate(limit);
            step->invalidate();
            // The end of the step just run is compared, so at least one step is made, and the last
            // one may pass the deadline by about a tenth of a second. A step ending exactly at the
            // deadline is followed by one more.
            if (limit.sinceReferenceDate > deadline) break;
        }
    }

    // The observations are removed (video frames first); what was started and still plays is
    // stopped, so that a movie that never showed a frame in time does not go on playing.
    void finish()
    {
        pending_ = 0;
        // Selector and attribute must be the same pair that await() registered for this kind, or
        // the observation would not be the one removed.
        for (bool video : { true, false })
            for (const Awaited& entry : awaited_)
                if (entry.video == video)
                    entry.controller->removeObserverSelectorOfChangesOfAttribute(this,
                        video ? videoFrameSelector() : webElementDidLoadSelector(), KXAttributeDidChange,
                        video ? &KXVideoFrameAttribute::protocol() : &KXWebElementContentAttribute::protocol());
        // Stopping comes after the observations are gone, so that a change announced by quorStop()
        // no longer reaches arrived(). Movies that showed their frame were stopped there and are
        // skipped by the isQuorPlaying() test.
        for (const Awaited& entry : awaited_) {
            if (!entry.started) continue;
            auto* playable = plat::query<KXPlayableObjectAttributes>(entry.object.get());
            if (playable && playable->isQuorPlaying()) playable->quorStop();
        }
        // Releases the objects and streams held for the wait.
        awaited_.clear();
    }

    plat::Ref<KXCard> card_;
    std::vector<Awaited> awaited_;
    int64_t pending_ = 0;
};

// Notifications find their method by name, so these strings must stay equal to the ones in
// webElementDidLoadSelector() and videoFrameSelector().
QUOR_DEFINE_CLASS(KXCardExportPreparation, "KXCardExportPreparation", [](plat::Class& c) {
    c.method("KXUserObject_KXUserObjectVisualExtensions_webElementDidLoad:",
        &KXCardExportPreparation::KXUserObject_KXUserObjectVisualExtensions_webElementDidLoad);
    c.method("playedObjectDidChangeVideoFrame:", &KXCardExportPreparation::playedObjectDidChangeVideoFrame);
})

// MARK: - Parts

plat::Size KXUserObjectVisualExtensions::KXUserObjectVisualExtensions_size(KXUserObject* object)
{
    // Cards and stacks answer the size of a card, other objects that of their frame. An object
    // without geometry gives a zero size, which drawnPicture takes as a request for the natural
    // size.
    if (!object) return {};
    if (auto* card = plat::objectCast<KXCard>(object)) return card->cardSize();
    if (auto* stack = plat::objectCast<KXStack>(object)) return stack->quorCardSize();
    auto* geometry = plat::query<KXGeometryAttributes>(object);
    return geometry ? geometry->affineFrameSize() : plat::Size {};
}

plat::Ref<KXGenericRenderer>
KXUserObjectVisualExtensions::KXUserObjectVisualExtensions_queryRendererForVisualizationProtocol(
    KXUserObject* object, const plat::Protocol* interface)
{
    if (!object || !interface) return nullptr;
    if (auto* stack = plat::objectCast<KXStack>(object)) {
        KXCard* poster = posterCardOf(stack);
        // Goes on with the stack's first card, so the renderer belongs to that card and not to the
        // stack; a stack without cards has none.
        return poster ? KXUserObjectVisualExtensions_queryRendererForVisualizationProtocol(poster, interface) : nullptr;
    }
    auto* visualization = plat::objectCast<KXGenericVisualization>(object->queryQuorInterface(*interface));
    return visualization ? visualization->queryRenderer() : nullptr;
}

plat::Rect KXUserObjectVisualExtensions::boundingRectUsingRenderer(KXUserObject* object, KXGenericRenderer* renderer)
{
    // A card's bounds are its full area whatever is drawn on it, so that an empty card still gives
    // a picture and objects reaching over its edge do not enlarge it.
    if (auto* card = plat::objectCast<KXCard>(object)) return { plat::Point(), card->cardSize() };
    plat::Ref<KXRegion> region = boundingRegionOf(renderer);
    return region ? region->boundingRect() : plat::Rect {};
}

// MARK: - Pictures by size and interface

Image KXUserObjectVisualExtensions::imageOfSizeVisualizationProtocolForExport(
    KXUserObject* object, plat::Size size, const plat::Protocol* interface, bool forExport)
{
    if (!object) return nullptr;
    if (auto* stack = plat::objectCast<KXStack>(object)) {
        KXCard* poster = posterCardOf(stack);
        return poster ? imageOfSizeVisualizationProtocolForExport(poster, size, interface, forExport) : nullptr;
    }
    // forExport matters for cards alone, where it starts the movies, live video included. A card
    // object is drawn as it stands in either case.
    if (auto* card = plat::objectCast<KXCard>(object))
        return imageOfSizeVisualizationProtocolForExportWithLiveVideo(card, size, interface, forExport, true);
    return drawnPicture(object, size, interface);
}

Image KXUserObjectVisualExtensions::imageOfSizeVisualizationProtocol(
    KXUserObject* object, plat::Size size, const plat::Protocol* interface)
{
    return imageOfSizeVisualizationProtocolForExport(object, size, interface, false);
}

Image KXUserObjectVisualExtensions::imageForExportOfSizeVisualizationProtocol(
    KXUserObject* object, plat::Size size, const plat::Protocol* interface)
{
    return imageOfSizeVisualizationProtocolForExport(object, size, interface, true);
}

Image KXUserObjectVisualExtensions::imageOfSize(KXUserObject* object, plat::Size size)
{
    return imageOfSizeVisualizationProtocol(object, size, &KXVisualization::protocol());
}

Image KXUserObjectVisualExtensions::imageForExportOfSize(KXUserObject* object, plat::Size size)
{
    return imageForExportOfSizeVisualizationProtocol(object, size, &KXVisualization::protocol());
}

Image KXUserObjectVisualExtensions::image(KXUserObject* object)
{
    return imageOfSize(object, KXUserObjectVisualExtensions_size(object));
}

Image KXUserObjectVisualExtensions::imageForExport(KXUserObject* object)
{
    return imageForExportOfSize(object, KXUserObjectVisualExtensions_size(object));
}

Image KXUserObjectVisualExtensions::imageWithVisualizationProtocol(
    KXUserObject* object, const plat::Protocol* interface)
{
    // The empty size makes the picture as large as what the renderer draws, without scaling.
    return imageOfSizeVisualizationProtocolForExport(object, {}, interface, false);
}

Image KXUserObjectVisualExtensions::imageForPresentationContext(KXUserObject* object, KXPresentationContext* context)
{
    return imageOfSizeForPresentationContext(object, KXUserObjectVisualExtensions_size(object), context);
}

Image KXUserObjectVisualExtensions::imageOfSizeForPresentationContext(
    KXUserObject* object, plat::Size size, KXPresentationContext* context)
{
    // Contexts are compared by identifier, not by pointer, so another context object with the same
    // identifier also selects the player's drawing. A stack fails the cast and is drawn the
    // ordinary way even for playback.
    if (auto* card = plat::objectCast<KXCard>(object); card && context) {
        const std::string identifier = context->contextIdentifier();
        if (identifier == KXPlaybackContext::presentationContext()->contextIdentifier()
            || identifier == KXSlideshowContext::presentationContext()->contextIdentifier())
            return imageForPlayerOfSize(card, size);
    }
    return imageOfSize(object, size);
}

// MARK: - Cards

Image KXUserObjectVisualExtensions::imageOfSizeVisualizationProtocolForExportWithLiveVideo(
    KXCard* card, plat::Size size, const plat::Protocol* interface, bool forExport, bool withLiveVideo)
{
    if (!card) return nullptr;
    // Blocks until the preparation is over and runs the current run loop meanwhile, so other
    // timers and notifications of that loop can fire before the card is drawn.
    if (forExport) plat::make<KXCardExportPreparation>(card)->prepare(withLiveVideo);
    return drawnPicture(card, size, interface);
}

namespace {
KXUserObjectVisualExtensions::PlayerCardDrawingMaker& playerCardDrawingMaker()
{
    // Stays null until setPlayerCardDrawingMaker() is called; until then a card has no player
    // picture.
    static KXUserObjectVisualExtensions::PlayerCardDrawingMaker maker = nullptr;
    return maker;
}
} // namespace

void KXUserObjectVisualExtensions::setPlayerCardDrawingMaker(PlayerCardDrawingMaker maker)
{
    playerCardDrawingMaker() = maker;
}

Image KXUserObjectVisualExtensions::imageForPlayerOfSize(KXCard* card, plat::Size size)
{
    // There is no fallback to the ordinary drawing: without a maker the answer is null. An empty
    // size also gives null, unlike in drawnPicture, because focusedFlippedImage refuses it.
    if (!card || !playerCardDrawingMaker()) return nullptr;
    // A view of its own, without canvas layers: it only draws.
    std::function<void()> draw = playerCardDrawingMaker()(card, size);
    Image image = focusedFlippedImage(size);
    if (image) {
        draw();
        image->unlockFocus();
    }
    return image;
}

Image KXUserObjectVisualExtensions::previewForHTML5Export(KXUserObject* object)
{
    // Only a card has a preview; a stack is not replaced by its first card here. Live video is
    // left unstarted, but movies and web elements are still waited for.
    auto* card = plat::objectCast<KXCard>(object);
    if (!card) return nullptr;
    return imageOfSizeVisualizationProtocolForExportWithLiveVideo(
        card, KXUserObjectVisualExtensions_size(card), &KXVisualization::protocol(), true, false);
}

// MARK: - Exports of card objects

plat::Rect KXUserObjectVisualExtensions::affineFrameBoundingRectIncludingShadow(KXUserObject* object)
{
    if (!isCardObject(object)) return {};
    KXUndoRegistrationPause undo(object ? object->undoManager() : nullptr);
    ShownInPlayer shown(object);
    plat::Ref<KXRegion> region = boundingRegionOf(
        KXUserObjectVisualExtensions_queryRendererForVisualizationProtocol(object, &KXPlayerVisualization::protocol())
            .get());
    if (!region) return {};
    plat::Ref<KXMutableRegion> placed = region->mutableCopyRegion();
    // The renderer's region is in the object's own coordinates and this moves it onto the card. A
    // region at (-5, -5) sized 110 by 60, in an object shifted by (100, 40), gives (95, 35) with
    // the same size.
    if (auto* geometry = plat::query<KXGeometryAttributes>(object))
        placed->applyAffineTransform(geometry->affineTransform());
    return placed->boundingRect();
}

plat::AffineTransform KXUserObjectVisualExtensions::affineTransformIncludingShadowOffset(KXUserObject* object)
{
    if (!isCardObject(object)) return {};
    auto* geometry = plat::query<KXGeometryAttributes>(object);
    plat::AffineTransform transform = geometry ? geometry->affineTransform() : plat::AffineTransform {};
    // The picture's corner: the bounds' origin rounded down to whole points.
    const plat::Rect frame = plat::rectIntegral(affineFrameBoundingRectIncludingShadow(object));
    // Makes the picture's top-left corner the origin. With bounds starting at x 95.4, rounded down
    // to 95, a tx of 100 becomes 5, which leaves room on the left for what reaches out of the
    // frame.
    transform.tx -= frame.origin.x;
    transform.ty -= frame.origin.y;
    return transform;
}

Image KXUserObjectVisualExtensions::imageForHTML5Export(KXUserObject* object)
{
    if (!isCardObject(object)) return nullptr;
    // The pause is declared first so that it ends last: the guards below it restore the object in
    // their destructors, and that has to happen while undo registration is still off.
    KXUndoRegistrationPause undo(object ? object->undoManager() : nullptr);
    ShownInPlayer shown(object);
    plat::Ref<KXGenericRenderer> renderer = KXUserObjectVisualExtensions_queryRendererForVisualizationProtocol(
        object, &KXPlayerVisualization::protocol());
    plat::Ref<KXRegion> region = boundingRegionOf(renderer.get());
    if (!region) return nullptr;
    // On the card's whole-pixel grid: the bounds rounded outwards, so that the picture shows its
    // pixels unresampled where it lies on the card.
    Image image = focusedFlippedImage(plat::rectIntegral(affineFrameBoundingRectIncludingShadow(object)).size);
    if (!image) return nullptr;
    image->focusContext()->concatCTM(affineTransformIncludingShadowOffset(object));
    // The region stays in the object's own coordinates, since the transform just added to the
    // context already places it.
    drawRegionWithoutDrawable(renderer.get(), region.get());
    image->unlockFocus();
    return image;
}

plat::Rect KXUserObjectVisualExtensions::boundsForIPadExport(KXUserObject* object)
{
    if (!isCardObject(object)) return {};
    KXUndoRegistrationPause undo(object ? object->undoManager() : nullptr);
    FullOpacity opaque(object);
    ShownInPlayer shown(object);
    ShadowOff noShadow(object);
    plat::Ref<KXRegion> region = boundingRegionOf(
        KXUserObjectVisualExtensions_queryRendererForVisualizationProtocol(object, &KXVisualization::protocol()).get());
    // The rectangle is in the object's own coordinates, without its transform, and the zero
    // rectangle when nothing is drawn.
    return region ? region->boundingRect() : plat::Rect {};
}

Image KXUserObjectVisualExtensions::imageForIPadExport(KXUserObject* object)
{
    if (!isCardObject(object)) return nullptr;
    KXUndoRegistrationPause undo(object ? object->undoManager() : nullptr);
    FullOpacity opaque(object);
    ShownInPlayer shown(object);
    ShadowOff noShadow(object);
    // boundsForIPadExport() sets up the same guards again. They find the object already prepared
    // and leave it so, which means that the measuring and the drawing below see the same state.
    const plat::Rect bounds = boundsForIPadExport(object);
    plat::Ref<KXGenericRenderer> renderer
        = KXUserObjectVisualExtensions_queryRendererForVisualizationProtocol(object, &KXVisualization::protocol());
    // Also catches an object that draws nothing, whose zero bounds are no picture rectangle.
    if (!renderer || !isPictureRect(bounds)) return nullptr;
    Image image = focusedFlippedImage(bounds.size);
    if (!image) return nullptr;
    // Moves the corner of the bounds to the image's corner: with an origin of (-3, -2) everything
    // shifts by (3, 2). Rotation and position on the card are left out, unlike in the HTML5
    // picture.
    image->focusContext()->translateCTM(-bounds.origin.x, -bounds.origin.y);
    drawRegionWithoutDrawable(renderer.get(), KXRegion::regionWithRect(bounds).get());
    image->unlockFocus();
    return image;
}

Image KXUserObjectVisualExtensions::shapeImageWithSize(KXUserObject* object, plat::Size size)
{
    if (!isCardObject(object)) return nullptr;
    // Providers are asked in ascending order. One that returns null passes the object on to the
    // next, and in the end to the drawn picture below.
    for (const KXUserObjectShapeProvider& provider : shapeProviders())
        if (provider.shapeImageWithSize && object->isKindOf(*provider.objectClass))
            if (Image shape = provider.shapeImageWithSize(object, size)) return shape;
    Image picture;
    {
        KXUndoRegistrationPause undo(object ? object->undoManager() : nullptr);
        auto* shadowAttributes = plat::query<KXShadowAttributes>(object);
        KXShadow* shadow
            = shadowAttributes && shadowAttributes->isQuorShadowEnabled() ? shadowAttributes->quorShadow() : nullptr;
        if (shadow) {
            // The colour is held by a reference of its own, because the shadow may let go of it
            // once the clear one is set. The shadow itself stays enabled; alpha 0 merely keeps it
            // from adding coverage.
            plat::Ref<plat::Color> saved(shadow->shadowColor());
            shadow->setShadowColor(plat::Color::createDeviceRGB(0, 0, 0, 0));
            picture = imageForHTML5Export(object);
            shadow->setShadowColor(std::move(saved));
        } else {
            picture = imageForHTML5Export(object);
        }
    }

    // The picture's coverage, read from a bitmap of whole pixels.
    const double w = size.width, h = size.height;
    // Has to precede the conversion to size_t, which is undefined for NaN and infinity.
    if (!std::isfinite(w) || !std::isfinite(h)) return nullptr;
    // Rounded up so that a partly covered last pixel is kept: a width of 10.5 gives 11 pixels.
    const size_t width = w > 0 ? size_t(std::ceil(w)) : 0, height = h > 0 ? size_t(std::ceil(h)) : 0;
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) return nullptr;
    plat::Ref<plat::BitmapContext> coverage = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!coverage) return nullptr;
    // If no picture could be made, this cleared bitmap is all that is read, and the shape comes
    // out fully transparent instead of null.
    coverage->clearRect({ 0, 0, double(width), double(height) });
    // (0, 0, w, h) from the top-left corner, as in the picture, when a side is not whole.
    coverage->translateCTM(0, double(height) - h);
    if (picture) picture->drawInRect(*coverage, { 0, 0, w, h });
    coverage->flush();

    // The colour through that coverage, premultiplied, alpha first.
    auto rep = plat::BitmapImageRep::create(
        int64_t(width), int64_t(height), 8, 4, true, false, plat::DeviceRGBColorSpace, plat::AlphaFirstBitmapFormat);
    if (!rep) return nullptr;
    const auto* source = static_cast<const uint8_t*>(coverage->data());
    for (size_t y = 0; y < height; ++y) {
        // Rows are found through bytesPerRow() on both sides, as either bitmap may pad its rows
        // beyond width * 4 bytes.
        const auto* words = reinterpret_cast<const uint32_t*>(source + y * coverage->bytesPerRow());
        uint8_t* out = rep->bitmapData() + y * size_t(rep->bytesPerRow());
        for (size_t x = 0; x < width; ++x, out += 4) {
            // The alpha is the top byte of each 32-bit pixel in the native layout; the picture's
            // own colours are ignored.
            const double alpha = double(words[x] >> 24);
            // The coverage scales each component of ShapeImageColor: with a coverage of 128, a
            // component of 0.5 is stored as 64.
            out[0] = uint8_t(std::lround(ShapeImageColor[3] * alpha));
            for (int c = 0; c < 3; ++c) out[1 + c] = uint8_t(std::lround(ShapeImageColor[c] * alpha));
        }
    }
    // The bitmap keeps its whole pixels but reports the requested size, so a shape asked for at
    // 10.5 wide is still 10.5 wide with 11 pixels.
    rep->setSize(size);
    Image shape = plat::PlatformImage::create(size);
    shape->addRepresentation(std::move(rep));
    return shape;
}

const plat::Class* KXUserObjectVisualExtensions::shapeRenderLayerClass(KXUserObject* object)
{
    if (!object) return nullptr;
    for (const KXUserObjectShapeProvider& provider : shapeProviders())
        if (provider.shapeRenderLayerClass && object->isKindOf(*provider.objectClass))
            return provider.shapeRenderLayerClass();
    return nullptr;
}

void KXAddUserObjectShapeProvider(const KXUserObjectShapeProvider& provider)
{
    if (!provider.objectClass) return;
    std::vector<KXUserObjectShapeProvider>& providers = shapeProviders();
    // upper_bound keeps the list sorted by order and puts a provider after those of equal order,
    // so among equals the one added first is asked first. Inserting can move the list's elements,
    // so a provider must not add another while it is being asked.
    const auto after = std::upper_bound(providers.begin(), providers.end(), provider.order,
        [](int order, const KXUserObjectShapeProvider& other) { return order < other.order; });
    providers.insert(after, provider);
}

// MARK: - The interface

QUOR_DEFINE_PROTOCOL(KXUserObjectImageProvider, "KXUserObjectImageProvider")
QUOR_DEFINE_CLASS(KXUserObjectImageProviderImplementation, "KXUserObjectImageProviderImplementation",
    [](plat::Class& c) { c.adopt(KXUserObjectImageProvider::protocol()); })

KXUserObjectImageProviderImplementation::KXUserObjectImageProviderImplementation(KXUserObject* object)
    : object_(object)
{
}

KXUserObjectImageProviderImplementation::~KXUserObjectImageProviderImplementation() = default;

namespace {

// Every stack, card and card object answers its pictures through a new provider serving it.
[[maybe_unused]] const bool imageProviderInstalled = [] {
    KXUserObject::registerInterfaceMaker(
        KXUserObjectImageProvider::protocol(), [](KXUserObject* object) -> plat::Object* {
            // The provider is autoreleased, so a caller that needs it beyond the current pool has
            // to retain it.
            return plat::autoreleased(plat::make<KXUserObjectImageProviderImplementation>(object));
        });
    return true;
}();

} // namespace

Image KXUserObjectImageProviderImplementation::imageForPresentationContext(KXPresentationContext* context)
{
    return KXUserObjectVisualExtensions::imageForPresentationContext(object_.get(), context);
}
Image KXUserObjectImageProviderImplementation::imageWithVisualizationProtocol(const plat::Protocol* interface)
{
    return KXUserObjectVisualExtensions::imageWithVisualizationProtocol(object_.get(), interface);
}
Image KXUserObjectImageProviderImplementation::imageOfSizeVisualizationProtocol(
    plat::Size size, const plat::Protocol* interface)
{
    return KXUserObjectVisualExtensions::imageOfSizeVisualizationProtocol(object_.get(), size, interface);
}
// Belongs with imageForIPadExport(): the origin of this rectangle tells where the picture's
// top-left corner lies in the object's own coordinates.
plat::Rect KXUserObjectImageProviderImplementation::boundsForIPadExport()
{
    return KXUserObjectVisualExtensions::boundsForIPadExport(object_.get());
}
Image KXUserObjectImageProviderImplementation::imageForIPadExport()
{
    return KXUserObjectVisualExtensions::imageForIPadExport(object_.get());
}
// The two HTML5 pictures share out the kinds: this one answers null for cards and stacks,
// previewForHTML5Export() null for all but cards.
Image KXUserObjectImageProviderImplementation::imageForHTML5Export()
{
    return KXUserObjectVisualExtensions::imageForHTML5Export(object_.get());
}
Image KXUserObjectImageProviderImplementation::previewForHTML5Export()
{
    return KXUserObjectVisualExtensions::previewForHTML5Export(object_.get());
}
plat::Rect KXUserObjectImageProviderImplementation::affineFrameBoundingRectIncludingShadow()
{
    return KXUserObjectVisualExtensions::affineFrameBoundingRectIncludingShadow(object_.get());
}
// Maps the object's own coordinates into the picture of imageForHTML5Export(), which is drawn with
// this same transform.
plat::AffineTransform KXUserObjectImageProviderImplementation::affineTransformIncludingShadowOffset()
{
    return KXUserObjectVisualExtensions::affineTransformIncludingShadowOffset(object_.get());
}
Image KXUserObjectImageProviderImplementation::shapeImageWithSize(plat::Size size)
{
    return KXUserObjectVisualExtensions::shapeImageWithSize(object_.get(), size);
}
