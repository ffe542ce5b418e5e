// The interfaces of web page (web camera) objects (deckcore/web/KXWebPageObject.h), declared
// here because the card starts and stops its objects' pages (KXWebPageObjectRegistry) and the
// lower floors draw and list them.
//
//   KXAttribute       <- KXWebPageURLAttribute, KXWebPageSizeAttribute, KXWebPageImageAttribute
//   KXVisualAttribute <- KXWebPageCropPathAttribute, KXWebPageContentAttribute (the page shown
//                        changed), KXWebPageRectAttribute, KXWebPageTitleAttribute,
//                        KXWebPageRefreshRateAttribute, KXWebPageCameraIDAttribute,
//                        KXWebPageLocationAttribute, KXWebPageTimeZoneAttribute,
//                        KXWebPageLoadStateAttribute, KXWebPageCopyrightAttribute
//   KXAttributes      <- KXWebPageAttributes (all of the above, the renderer and the loading:
//                        the run-time companion of an object) and KXWebPageObjectAttributes (the
//                        object's stored attributes)
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Geometry.h"

#include <cstdint>
#include <string>

class KXWebPageRenderer;
namespace plat {
class BezierPath;
class Image;
} // namespace plat

// The load states of a web page object.
enum KXWebPageLoadState : int32_t {
    KXWebPageNotLoading = 0, // not started, or stopped: nothing drawn
    KXWebPageConnecting = 1, // started; waiting for validation or the first refresh: "Connecting..."
    KXWebPageOffline = 2, // the camera failed validation: "Camera Offline"
    KXWebPageLoaded = 3, // a refresh of the page arrived: the page is drawn
};

#define KX_WEB_PAGE_ATTRIBUTE(Name, Base, Getter)                                                                      \
    class Name : public virtual Base {                                                                                 \
    public:                                                                                                            \
        QUOR_PROTOCOL_DECL()                                                                                           \
        Getter                                                                                                         \
    };

KX_WEB_PAGE_ATTRIBUTE(KXWebPageURLAttribute, KXAttribute, virtual std::string webPageURL() = 0;)
KX_WEB_PAGE_ATTRIBUTE(KXWebPageSizeAttribute, KXAttribute, virtual plat::Size webPageSize() = 0;)
// A copy of the crop path, in page coordinates; none without one.
KX_WEB_PAGE_ATTRIBUTE(
    KXWebPageCropPathAttribute, KXVisualAttribute, virtual plat::Ref<plat::BezierPath> webPageCropPath() = 0;)
// Only marks that the page shown changed.
KX_WEB_PAGE_ATTRIBUTE(KXWebPageContentAttribute, KXVisualAttribute, )
// Origin (0, 0) and the object's size.
KX_WEB_PAGE_ATTRIBUTE(KXWebPageRectAttribute, KXVisualAttribute, virtual plat::Rect webPageRect() = 0;)
KX_WEB_PAGE_ATTRIBUTE(KXWebPageTitleAttribute, KXVisualAttribute, virtual std::string webPageTitle() = 0;)
KX_WEB_PAGE_ATTRIBUTE(KXWebPageRefreshRateAttribute, KXVisualAttribute, virtual float webPageRefreshRate() = 0;)
KX_WEB_PAGE_ATTRIBUTE(KXWebPageCameraIDAttribute, KXVisualAttribute, virtual std::string webPageCameraID() = 0;)
KX_WEB_PAGE_ATTRIBUTE(KXWebPageLocationAttribute, KXVisualAttribute, virtual std::string webPageLocation() = 0;)
KX_WEB_PAGE_ATTRIBUTE(KXWebPageTimeZoneAttribute, KXVisualAttribute, virtual std::string webPageTimeZone() = 0;)
KX_WEB_PAGE_ATTRIBUTE(KXWebPageLoadStateAttribute, KXVisualAttribute, virtual int32_t loadState() = 0;)
KX_WEB_PAGE_ATTRIBUTE(KXWebPageCopyrightAttribute, KXVisualAttribute, virtual std::string webPageCopyright() = 0;)
KX_WEB_PAGE_ATTRIBUTE(KXWebPageImageAttribute, KXAttribute, virtual plat::Image* webPageImage() = 0;)

#undef KX_WEB_PAGE_ATTRIBUTE

// An object's page at run time: the attributes above read from the object, the load state, the
// shared renderer and the loading. Setters go to the object's undoable setters.
class KXWebPageAttributes : public virtual KXAttributes,
                            public virtual KXWebPageURLAttribute,
                            public virtual KXWebPageSizeAttribute,
                            public virtual KXWebPageCropPathAttribute,
                            public virtual KXWebPageContentAttribute,
                            public virtual KXWebPageRectAttribute,
                            public virtual KXWebPageTitleAttribute,
                            public virtual KXWebPageRefreshRateAttribute,
                            public virtual KXWebPageCameraIDAttribute,
                            public virtual KXWebPageLocationAttribute,
                            public virtual KXWebPageTimeZoneAttribute,
                            public virtual KXWebPageLoadStateAttribute,
                            public virtual KXWebPageCopyrightAttribute,
                            public virtual KXWebPageImageAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The shared renderer, acquired when the object has a camera identifier and a URL; none else.
    virtual KXWebPageRenderer* webPageRenderer() = 0;
    virtual void setWebPageURL(const std::string& url) = 0;
    virtual void setWebPageSize(plat::Size size) = 0;
    virtual void setWebPageCropPath(plat::BezierPath* path) = 0;
    virtual void setWebPageTitle(const std::string& title) = 0;
    virtual void setWebPageRefreshRate(float rate) = 0;
    virtual void setWebPageCameraID(const std::string& camID) = 0;
    virtual void setWebPageLocation(const std::string& location) = 0;
    virtual void setWebPageTimeZone(const std::string& timeZone) = 0;
    virtual void setWebPageLoadState(int32_t state) = 0;
    virtual void setWebPageCopyright(const std::string& copyright) = 0;
    virtual void setWebPageImage(plat::Image* image) = 0;
    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;
    // Neither not loading nor offline.
    virtual bool isLoading() = 0;
    virtual void reload() = 0;
};

// The object's stored attributes; each setter is undoable and announced.
class KXWebPageObjectAttributes : public virtual KXAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string pageURL() = 0;
    virtual void setPageURL(const std::string& url) = 0;
    virtual plat::Size pageSize() = 0;
    virtual void setPageSize(plat::Size size) = 0;
    virtual plat::Ref<plat::BezierPath> pageCropPath() = 0;
    virtual void setPageCropPath(plat::BezierPath* path) = 0;
    virtual std::string pageTitle() = 0;
    virtual void setPageTitle(const std::string& title) = 0;
    virtual float pageRefreshRate() = 0;
    virtual void setPageRefreshRate(float rate) = 0;
    virtual std::string pageCameraID() = 0;
    virtual void setPageCameraID(const std::string& camID) = 0;
    virtual std::string pageLocation() = 0;
    virtual void setPageLocation(const std::string& location) = 0;
    virtual std::string pageTimeZone() = 0;
    virtual void setPageTimeZone(const std::string& timeZone) = 0;
    virtual std::string pageCopyright() = 0;
    virtual void setPageCopyright(const std::string& copyright) = 0;
    virtual plat::Image* webPageImage() = 0;
    // Plain: no undo, no announcement.
    virtual void setWebPageImage(plat::Image* image) = 0;
};

// The card's list of its web page objects, started and stopped with the card views' changes.
class KXWebPageObjectRegistry : public virtual QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
    // An object added twice is held (and started) twice.
    virtual void addWebPageObject(plat::Object* object) = 0;
    // Every occurrence.
    virtual void removeWebPageObject(plat::Object* object) = 0;
    virtual void startLoadingWebPageObjects() = 0;
    virtual void stopLoadingWebPageObjects() = 0;
};
