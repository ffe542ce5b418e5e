// The run-time companion of a web page object (KXWebPageObject.h): its load state and its road
// to the camera's shared page renderer. Made per query of KXWebPageAttributes and held by its
// users (the render layers, the card while it starts or stops it); the object's node knows it
// without retaining it, and it retains the object.
//
// Loading: `startLoading` watches the camera's validity ("KXWebCamValidityStateDidChangeNotification"
// on the distributed centre, object the camera identifier) and asks the register to validate the
// camera (state 1, "Connecting..."). A valid camera gives the object the page size and crop the
// service found (undo off) and acquires the renderer; an invalid one sets state 2 ("Camera
// Offline"). Each refresh the register tells this user of ("KXWebCamDidRefreshNotification")
// announces a content change and sets state 3. `stopLoading` gives the renderer back (state 0);
// the validity observation stays until a second `stopLoading`. A change of the URL or the page
// size drops the renderer.
//
// Main thread only.
#pragma once

#include "deckcore/model/KXWebPageObjectAttributes.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXAttributeNotification;
class KXSizeAttributes;
class KXWebCamRendererRegister;
class KXWebPageObject;
namespace plat {
class Notification;
struct DistributedNotification;
} // namespace plat

class KXWebPageAttributesImplementation : public KXWeaklyReferencedObject, public virtual KXWebPageAttributes {
    QUOR_OBJECT(KXWebPageAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null without an object or when the object has no size attributes.
    static plat::Ref<KXWebPageAttributesImplementation> initWithWebPageObject(KXWebPageObject* object);

    // The register implementations use: the process-wide one unless one was set (tests set their
    // own and put the previous one back). Answers the previous one.
    static KXWebCamRendererRegister* setWebCamRendererRegister(KXWebCamRendererRegister* webCamRegister);
    static KXWebCamRendererRegister* webCamRendererRegister();

    KXWebPageObject* webPageObject() const { return webPageObject_.get(); }
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    std::string webPageURL() override;
    plat::Size webPageSize() override;
    plat::Ref<plat::BezierPath> webPageCropPath() override;
    plat::Rect webPageRect() override;
    std::string webPageTitle() override;
    float webPageRefreshRate() override;
    std::string webPageCameraID() override;
    std::string webPageLocation() override;
    std::string webPageTimeZone() override;
    int32_t loadState() override { return loadState_; }
    std::string webPageCopyright() override;
    plat::Image* webPageImage() override;

    KXWebPageRenderer* webPageRenderer() override;
    // Also clears the page image.
    void setWebPageURL(const std::string& url) override;
    void setWebPageSize(plat::Size size) override;
    void setWebPageCropPath(plat::BezierPath* path) override;
    void setWebPageTitle(const std::string& title) override;
    // With a renderer held, also this user's rate at the register.
    void setWebPageRefreshRate(float rate) override;
    void setWebPageCameraID(const std::string& camID) override;
    void setWebPageLocation(const std::string& location) override;
    void setWebPageTimeZone(const std::string& timeZone) override;
    // Announced (will, did) as KXWebPageLoadStateAttribute on the object; nothing when equal.
    void setWebPageLoadState(int32_t state) override;
    void setWebPageCopyright(const std::string& copyright) override;
    void setWebPageImage(plat::Image* image) override;
    void startLoading() override;
    void stopLoading() override;
    bool isLoading() override { return loadState_ != KXWebPageNotLoading && loadState_ != KXWebPageOffline; }
    void reload() override;

    void validateWebCam();
    // Null: asked directly (the register already knows the camera is valid).
    void webCamValidityStateDidChange(const plat::DistributedNotification* notification);

    // For tests: the renderer held, without acquiring one.
    KXWebPageRenderer* heldRenderer() const { return renderer_; }
    bool observesValidity() const { return observesValidity_; }

    KXWebPageAttributesImplementation(KXWebPageObject* object, KXSizeAttributes* sizeAttributes);

protected:
    ~KXWebPageAttributesImplementation() override;
    // The renderer is given back and the observations end while the implementation is whole.
    void lastRelease() const override;

private:
    void webPageObjectDidChangePageURL(KXAttributeNotification* notification);
    void webPageObjectDidChangePageSize(KXAttributeNotification* notification);
    void webPageDidUpdateNotification(const plat::Notification& notification);
    void invalidateRenderer();
    void removeValidityObservation();

    plat::Ref<KXWebPageObject> webPageObject_;
    plat::Ref<plat::Object> sizeAttributesObject_;
    KXSizeAttributes* sizeAttributes_ = nullptr;
    KXWebPageRenderer* renderer_ = nullptr; // the register owns it
    int32_t loadState_ = KXWebPageNotLoading;
    bool observesValidity_ = false;
    bool observesRefresh_ = false;
};
