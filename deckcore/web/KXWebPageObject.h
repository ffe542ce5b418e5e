// The web page object: a card object that shows a live web page, in practice a web camera's. The
// page at a URL is loaded off screen at a fixed page size, optionally cut to a crop region, and
// refreshed at a rate; the object also carries descriptive camera data (identifier, title,
// location, time zone, copyright). It loads nothing itself: its run-time companion,
// KXWebPageAttributesImplementation (made per query of KXWebPageAttributes), obtains the camera's
// shared KXWebPageRenderer from the webcam renderer register, and the render layers
// (KXWebPageObjectVisualization.h) draw the renderer's page or a placeholder.
//
// Web page objects are made only while the program runs: they are never rebuilt from a stored
// dictionary (the dictionary initialiser answers no object). The stored attributes live in the
// node data (KXWebPageObjectData); every setter of KXWebPageObjectAttributes is undoable and
// announced, and skips a value equal to the stored one (reals fuzzily, strings and paths by
// identity, the URL by equality).
//
// The object joins its card's list of web page objects when it is connected to the card
// (KXWebPageObjectRegistry), so that the card starts and stops it with the card views.
//
// Main thread only.
#pragma once

#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXWebPageObjectAttributes.h"
#include "deckcore/model/KXWebPageObjectData.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"

class KXWebPageObject : public KXShadowedObject,
                        public KXDefaultSizeSubattributes,
                        public KXCardObjectOpacity,
                        public KXEffectPerObjectAttributes,
                        public KXGeometryBehaviorSubattributes,
                        public virtual KXWebPageObjectAttributes {
    QUOR_OBJECT(KXWebPageObject, KXShadowedObject)
public:
    KXWebPageObject() = default;

    const plat::Class& nodeDataClass() const override { return KXWebPageObjectData::classObject(); }
    KXWebPageObjectData* webPageObjectData() { return plat::objectCast<KXWebPageObjectData>(nodeData()); }
    // Exactly: size, geometry, resizing and geometry behaviour, show and hide transition.
    plat::Dictionary defaultUnitClassNames() const override;

    // MARK: Size and geometry behaviour

    // The crop path's bounds when there is one, else the page size.
    plat::Size defaultSize() const override;
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return true; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return true; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }

    // MARK: Stored attributes (KXWebPageObjectAttributes)

    std::string pageURL() override;
    void setPageURL(const std::string& url) override;
    plat::Size pageSize() override;
    // Also announced as a crop change while no crop path is stored.
    void setPageSize(plat::Size size) override;
    // A copy.
    plat::Ref<plat::BezierPath> pageCropPath() override;
    void setPageCropPath(plat::BezierPath* path) override;
    std::string pageTitle() override;
    void setPageTitle(const std::string& title) override;
    float pageRefreshRate() override;
    void setPageRefreshRate(float rate) override;
    std::string pageCameraID() override;
    void setPageCameraID(const std::string& camID) override;
    std::string pageLocation() override;
    void setPageLocation(const std::string& location) override;
    std::string pageTimeZone() override;
    void setPageTimeZone(const std::string& timeZone) override;
    std::string pageCopyright() override;
    void setPageCopyright(const std::string& copyright) override;
    plat::Image* webPageImage() override;
    void setWebPageImage(plat::Image* image) override;

    // Plain: no undo, no announcement.
    float opacity() { return quorOpacity(); }
    void setOpacity(float opacity);
    std::string pageSizeAsString();
    void setPageSizeAsString(const std::string& text);
    // Undoable "Change Opacity" unless fuzzily equal.
    void setQuorOpacity(float opacity) override;

    // MARK: Interfaces, parents, storing

    // KXWebPageAttributes: a new KXWebPageAttributesImplementation; the four visualizations: a
    // new KXWebPageObjectVisualization.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    plat::Object* queryWebObjectHitTester() override { return queryDefaultHitTester(); }
    plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation) override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXWebPageObject() override = default;
    void initUserObject() override;
    void didConnectToParent() override;
    void willDisconnectFromParent() override;

private:
    KXWebPageObjectRegistry* cardRegistry();
    // The undo step named `actionName` and the will and did announcements of `attributes`
    // around `store`; `inverse` is registered for undo.
    void change(const char* actionName, std::initializer_list<const plat::Protocol*> attributes,
        const std::function<void()>& inverse, const std::function<void()>& store);
};
