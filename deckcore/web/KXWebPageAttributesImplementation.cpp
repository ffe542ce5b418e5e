/*
 * Serves the web page attributes of one page object and runs the loading of its web cam picture.
 * Most values are read from and written to the page object; the load state, the renderer and the
 * observation flags are kept here. startLoading listens for validity changes and then validates
 * the camera; a valid answer copies the found size and crop into the object and obtains a renderer
 * from the register. Refresh notifications then mark the page as loaded. A changed address or size
 * drops the renderer, and the next call of webPageRenderer obtains another.
 */
#include "deckcore/web/KXWebPageAttributesImplementation.h"

#include "deckcore/media/KXWebCamRendererRegister.h"
#include "deckcore/media/KXWebPageRenderer.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/web/KXWebPageObject.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopPerform.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/ipc/DistributedNotificationCenter.h"

QUOR_DEFINE_CLASS(KXWebPageAttributesImplementation, "KXWebPageAttributesImplementation", [](plat::Class& c) {
    using I = KXWebPageAttributesImplementation;
    c.adopt(KXWebPageAttributes::protocol());
    // These names must match the strings in pageURLSelector and pageSizeSelector letter for
    // letter, because the observers registered in the constructor are called through them.
    c.method("KXWebPageAttributesImplementation_webPageObjectDidChangePageURL:", &I::webPageObjectDidChangePageURL);
    c.method("KXWebPageAttributesImplementation_webPageObjectDidChangePageSize:", &I::webPageObjectDidChangePageSize);
})

namespace {

constexpr float kObserverPriority = 0.25f;

const plat::Sel& pageURLSelector()
{
    static const plat::Sel sel("KXWebPageAttributesImplementation_webPageObjectDidChangePageURL:");
    return sel;
}

const plat::Sel& pageSizeSelector()
{
    static const plat::Sel sel("KXWebPageAttributesImplementation_webPageObjectDidChangePageSize:");
    return sel;
}

// Returns a reference to the static pointer so that the setter can assign through it. The pointer
// is plain and owns nothing, so whoever sets a register must keep it alive while it is in use.
KXWebCamRendererRegister*& registerOverride()
{
    static KXWebCamRendererRegister* held = nullptr;
    return held;
}

} // namespace

// Returns the former override so that the caller can put it back later. Passing null removes the
// override, and webCamRendererRegister then answers the shared register again.
KXWebCamRendererRegister* KXWebPageAttributesImplementation::setWebCamRendererRegister(
    KXWebCamRendererRegister* webCamRegister)
{
    KXWebCamRendererRegister* previous = registerOverride();
    registerOverride() = webCamRegister;
    return previous;
}

KXWebCamRendererRegister* KXWebPageAttributesImplementation::webCamRendererRegister()
{
    if (KXWebCamRendererRegister* held = registerOverride()) return held;
    return KXWebCamRendererRegister::sharedWebCamRendererRegister();
}

// MARK: Making and disposal

plat::Ref<KXWebPageAttributesImplementation> KXWebPageAttributesImplementation::initWithWebPageObject(
    KXWebPageObject* object)
{
    // Null is returned for a missing object or one without size attributes, because webPageRect
    // and the constructor use both unchecked.
    if (!object) return nullptr;
    auto* sizeAttributes = plat::query<KXSizeAttributes>(object->queryQuorInterface(KXSizeAttributes::protocol()));
    if (!sizeAttributes) return nullptr;
    return plat::make<KXWebPageAttributesImplementation>(object, sizeAttributes);
}

KXWebPageAttributesImplementation::KXWebPageAttributesImplementation(
    KXWebPageObject* object, KXSizeAttributes* sizeAttributes)
    : webPageObject_(object)
    , sizeAttributesObject_(dynamic_cast<plat::Object*>(sizeAttributes))
    , sizeAttributes_(sizeAttributes)
{
    // Makes this the object's implementation of the web page attributes and observes two of its
    // attributes. The destructor takes back all three registrations, so one added here needs its
    // counterpart there.
    object->associateImplementationWithInterface(this, KXWebPageAttributes::protocol());
    object->addObserverSelectorOfChangesOfAttributeWithPriority(
        this, pageURLSelector(), KXActualDidAttributeChanges, &KXWebPageURLAttribute::protocol(), kObserverPriority);
    object->addObserverSelectorOfChangesOfAttributeWithPriority(
        this, pageSizeSelector(), KXActualDidAttributeChanges, &KXWebPageSizeAttribute::protocol(), kObserverPriority);
}

// Ends the outside connections while the object is still whole: pending performs first, then the
// validity observer, then the renderer. The base class is called last.
void KXWebPageAttributesImplementation::lastRelease() const
{
    auto* self = const_cast<KXWebPageAttributesImplementation*>(this);
    plat::RunLoopPerform::cancelPerformsWithTarget(plat::RunLoop::main(), this);
    self->removeValidityObservation();
    self->invalidateRenderer();
    KXWeaklyReferencedObject::lastRelease();
}

KXWebPageAttributesImplementation::~KXWebPageAttributesImplementation()
{
    // Given without a name, unlike the removals elsewhere, so it does not depend on the
    // observation flag.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    webPageObject_->rejectImplementation(this);
    webPageObject_->removeObserverSelectorOfChangesOfAttribute(
        this, pageURLSelector(), KXActualDidAttributeChanges, &KXWebPageURLAttribute::protocol());
    webPageObject_->removeObserverSelectorOfChangesOfAttribute(
        this, pageSizeSelector(), KXActualDidAttributeChanges, &KXWebPageSizeAttribute::protocol());
}

// MARK: Answers

plat::Object* KXWebPageAttributesImplementation::quorObject() { return webPageObject_.get(); }

KXAttributeObserving* KXWebPageAttributesImplementation::attributeObservingController()
{
    return webPageObject_->attributeObservingController();
}

std::string KXWebPageAttributesImplementation::webPageURL() { return webPageObject_->pageURL(); }
plat::Size KXWebPageAttributesImplementation::webPageSize() { return webPageObject_->pageSize(); }
plat::Ref<plat::BezierPath> KXWebPageAttributesImplementation::webPageCropPath()
{
    return webPageObject_->pageCropPath();
}
// Uses the size of the object on the card, not the page size. A page of 800 by 600 shown in an
// object of 400 by 300 gives (0, 0, 400, 300).
plat::Rect KXWebPageAttributesImplementation::webPageRect() { return { { 0, 0 }, sizeAttributes_->size() }; }
std::string KXWebPageAttributesImplementation::webPageTitle() { return webPageObject_->pageTitle(); }
float KXWebPageAttributesImplementation::webPageRefreshRate() { return webPageObject_->pageRefreshRate(); }
std::string KXWebPageAttributesImplementation::webPageCameraID() { return webPageObject_->pageCameraID(); }
std::string KXWebPageAttributesImplementation::webPageLocation() { return webPageObject_->pageLocation(); }
std::string KXWebPageAttributesImplementation::webPageTimeZone() { return webPageObject_->pageTimeZone(); }
std::string KXWebPageAttributesImplementation::webPageCopyright() { return webPageObject_->pageCopyright(); }
plat::Image* KXWebPageAttributesImplementation::webPageImage() { return webPageObject_->webPageImage(); }

// MARK: Setters

void KXWebPageAttributesImplementation::setWebPageURL(const std::string& url)
{
    webPageObject_->setPageURL(url);
    // The stored picture belongs to the former address, so it is cleared along with it.
    webPageObject_->setWebPageImage(nullptr);
}

void KXWebPageAttributesImplementation::setWebPageSize(plat::Size size) { webPageObject_->setPageSize(size); }
void KXWebPageAttributesImplementation::setWebPageCropPath(plat::BezierPath* path)
{
    webPageObject_->setPageCropPath(path);
}
void KXWebPageAttributesImplementation::setWebPageTitle(const std::string& title)
{
    webPageObject_->setPageTitle(title);
}

void KXWebPageAttributesImplementation::setWebPageRefreshRate(float rate)
{
    webPageObject_->setPageRefreshRate(rate);
    // The rate is stored in any case. The register is told only when a renderer is in use;
    // otherwise webPageRenderer passes the stored rate when it registers.
    if (renderer_)
        webCamRendererRegister()->setNewRefreshRateUserWebPageRendererWithCamID(
            rate, this, webPageObject_->pageCameraID());
}

void KXWebPageAttributesImplementation::setWebPageCameraID(const std::string& camID)
{
    webPageObject_->setPageCameraID(camID);
}
void KXWebPageAttributesImplementation::setWebPageLocation(const std::string& location)
{
    webPageObject_->setPageLocation(location);
}
void KXWebPageAttributesImplementation::setWebPageTimeZone(const std::string& timeZone)
{
    webPageObject_->setPageTimeZone(timeZone);
}
void KXWebPageAttributesImplementation::setWebPageCopyright(const std::string& copyright)
{
    webPageObject_->setPageCopyright(copyright);
}
void KXWebPageAttributesImplementation::setWebPageImage(plat::Image* image) { webPageObject_->setWebPageImage(image); }

void KXWebPageAttributesImplementation::setWebPageLoadState(int32_t state)
{
    // Setting the same state again sends no notifications, so observers hear only of real changes.
    if (state == loadState_) return;
    // Observers run inside both notifications and may drop the last outside reference; this one
    // keeps the object alive until the method ends.
    plat::Ref<KXWebPageAttributesImplementation> keep(this);
    webPageObject_->notifyChangeOfAttributeWithUserInfo(
        KXAttributeWillChange, &KXWebPageLoadStateAttribute::protocol());
    // The value changes between the two notifications, so observers read the old state in the
    // first and the new state in the second.
    loadState_ = state;
    webPageObject_->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXWebPageLoadStateAttribute::protocol());
}

// MARK: The renderer

KXWebPageRenderer* KXWebPageAttributesImplementation::webPageRenderer()
{
    const std::string camID = webPageObject_->pageCameraID();
    const std::string url = webPageObject_->pageURL();
    if (!renderer_ && !camID.empty() && !url.empty()) {
        renderer_ = webCamRendererRegister()->registeredWebPageRendererForCamIDPageURLPageSizeRefreshRateUser(
            camID, url, webPageSize(), webPageRefreshRate(), this);
        // Hands over the picture stored in the object, so the renderer has one to start from.
        if (renderer_) renderer_->setWebPageImage(webPageObject_->webPageImage());
        // The flag prevents a second observer when the register gave no renderer: renderer_ then
        // stays null and the next call comes through here again.
        if (!observesRefresh_) {
            observesRefresh_ = true;
            plat::NotificationCenter::defaultCenter().addObserver(
                this, [this](const plat::Notification& n) { webPageDidUpdateNotification(n); },
                KXWebCamDidRefreshNotification, this);
        }
    }
    return renderer_;
}

void KXWebPageAttributesImplementation::webPageDidUpdateNotification(const plat::Notification&)
{
    // Held because observers run in each of the calls below and could release this object.
    plat::Ref<KXWebPageAttributesImplementation> keep(this);
    webPageObject_->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXWebPageContentAttribute::protocol());
    // The load state changes inside the content change, so whoever hears that the content did
    // change already finds the page loaded. On later refreshes the state is the same and only the
    // content notifications go out.
    setWebPageLoadState(KXWebPageLoaded);
    webPageObject_->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXWebPageContentAttribute::protocol());
}

void KXWebPageAttributesImplementation::invalidateRenderer()
{
    if (!renderer_) return;
    if (loadState_ != KXWebPageNotLoading) {
        webCamRendererRegister()->unregisterWebPageRendererUser(renderer_, this);
        setWebPageLoadState(KXWebPageNotLoading);
    }
    if (observesRefresh_) {
        // The name and object repeat those given in webPageRenderer, so only the refresh observer
        // goes. Clearing the flag lets the next renderer add it again.
        plat::NotificationCenter::defaultCenter().removeObserver(this, KXWebCamDidRefreshNotification, this);
        observesRefresh_ = false;
    }
    // Cleared last, since the register needs the pointer to find the registration being given up.
    renderer_ = nullptr;
}

void KXWebPageAttributesImplementation::webPageObjectDidChangePageURL(KXAttributeNotification*)
{
    invalidateRenderer();
}

void KXWebPageAttributesImplementation::webPageObjectDidChangePageSize(KXAttributeNotification*)
{
    invalidateRenderer();
}

// MARK: Loading

void KXWebPageAttributesImplementation::removeValidityObservation()
{
    // Does nothing without an observation, so startLoading and lastRelease can call it in any
    // state.
    if (!observesValidity_) return;
    plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    observesValidity_ = false;
}

void KXWebPageAttributesImplementation::startLoading()
{
    // A repeated start replaces the observer instead of adding another, and the new one is tied to
    // the camera ID the object has now.
    removeValidityObservation();
    observesValidity_ = true;
    plat::DistributedNotificationCenter::defaultCenter().addObserver(
        this,
        [this](const plat::DistributedNotification& notification) {
            // The handler can change the load state and so run observers; the reference covers the
            // whole call.
            plat::Ref<KXWebPageAttributesImplementation> keep(this);
            webCamValidityStateDidChange(&notification);
        },
        std::string(KXWebCamValidityStateDidChangeNotification), webPageObject_->pageCameraID(),
        plat::NotificationSuspensionBehavior::Coalesce);
    // Comes after the observer is in place, so an answer that arrives at once is not missed.
    validateWebCam();
}

void KXWebPageAttributesImplementation::validateWebCam()
{
    // A loaded page keeps its state while it is checked again; from any other state it goes to
    // connecting.
    if (loadState_ != KXWebPageLoaded) setWebPageLoadState(KXWebPageConnecting);
    KXWebCamRendererRegister* webCams = webCamRendererRegister();
    const std::string camID = webPageObject_->pageCameraID();
    // A camera already known as valid needs no request: its answer is handled directly, with null
    // in place of a notification.
    if (webCams->validityStateForWebCamWithID(camID) == KXWebCamValidityValid) {
        webCamValidityStateDidChange(nullptr);
        return;
    }
    plat::Ref<plat::BezierPath> crop = webPageCropPath();
    // Without a crop path an empty rectangle is sent as the clip.
    webCams->validateWebCamWithIDPageSizeClipRect(camID, webPageSize(), crop ? crop->bounds() : plat::Rect {});
}

void KXWebPageAttributesImplementation::webCamValidityStateDidChange(const plat::DistributedNotification* notification)
{
    const std::string camID = webPageObject_->pageCameraID();
    // The camera may have changed since the observer was added, so a notification for another ID
    // is ignored. A direct call passes null and skips this test.
    if (notification && notification->object != camID) return;
    KXWebCamRendererRegister* webCams = webCamRendererRegister();
    // The state is read from the register, not from the notification, so direct calls and
    // notifications take the same path.
    switch (webCams->validityStateForWebCamWithID(camID)) {
    case KXWebCamValidityInvalid:
        setWebPageLoadState(KXWebPageOffline);
        break;
    case KXWebCamValidityValid: {
        const plat::Size size = webCams->pageSizeForWebCamWithID(camID);
        const plat::Rect clip = webCams->clipRectForWebCamWithID(camID);
        // What the service found is no edit of the author's: it is not undone.
        plat::UndoManager* undo = webPageObject_->undoManager();
        // Disabling and enabling depend on the same pointer, so they stay paired, and an object
        // without an undo manager still receives the values.
        if (undo) undo->disableUndoRegistration();
        webPageObject_->setPageSize(size);
        webPageObject_->setPageCropPath(plat::BezierPath::bezierPathWithRect(clip).get());
        if (undo) undo->enableUndoRegistration();
        // Called for its effect, with the result unused. It must follow the new size, because
        // registration passes the stored page size and a size change drops an existing renderer.
        webPageRenderer();
        break;
    }
    // Any state other than valid or invalid counts as still connecting.
    default:
        setWebPageLoadState(KXWebPageConnecting);
        break;
    }
}

void KXWebPageAttributesImplementation::reload()
{
    // Unlike validateWebCam, this leaves the loaded state too, and it sends the validation request
    // even when the camera is already known as valid.
    setWebPageLoadState(KXWebPageConnecting);
    KXWebCamRendererRegister* webCams = webCamRendererRegister();
    const std::string camID = webPageObject_->pageCameraID();
    // Only a page with a renderer has a picture to load again; the validation below is requested
    // either way.
    if (renderer_) webCams->reloadWebCamWithID(camID);
    plat::Ref<plat::BezierPath> crop = webPageCropPath();
    // The answer arrives through the observer that startLoading added, since none is added here.
    webCams->validateWebCamWithIDPageSizeClipRect(camID, webPageSize(), crop ? crop->bounds() : plat::Rect {});
}

void KXWebPageAttributesImplementation::stopLoading()
{
    plat::RunLoopPerform::cancelPerformsWithTarget(plat::RunLoop::main(), this);
    if (loadState_ != KXWebPageNotLoading) {
        // The page can be connecting or offline without ever having had a renderer, and then there
        // is no registration to give up.
        if (renderer_) webCamRendererRegister()->unregisterWebPageRendererUser(renderer_, this);
        setWebPageLoadState(KXWebPageNotLoading);
    } else {
        removeValidityObservation();
    }
    if (observesRefresh_) {
        plat::NotificationCenter::defaultCenter().removeObserver(this, KXWebCamDidRefreshNotification, this);
        observesRefresh_ = false;
    }
    // With the pointer cleared, a later call of webPageRenderer registers anew.
    renderer_ = nullptr;
}
