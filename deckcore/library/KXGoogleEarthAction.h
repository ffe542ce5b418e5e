// The map placemark action: shows a place (a KML document or a KMZ archive the user picked, kept
// as a media item of the stack) in the globe application, through an open-location action of its
// own that opens the media item's file.
//
// The globe application is the installed "Google Earth" (or the name the "ApplicationNames" table
// gives for it), else the default application of the place file's type
// (application/vnd.google-earth.kml+xml, application/vnd.google-earth.kmz), else the desktop's
// handler of a "geo:" address of the placemark's point. With none of them the cannot-find alert
// shows and the action finishes; when the launch fails, the inner action's cannot-launch alert.
// The run finishes when the inner action does; a set `quitAfterLaunch` then closes the player
// after a successful launch (not while the presentation is cast).
//
// Stored keys after the base's: "openLocationAction" (the inner action, nested), "mediaUID",
// "documentURL". Tablet element "actGoogleEarth" with "bringGoogleEarthToFront",
// "quitQuorvaneAfterLaunch" and a "googleEarthFileMediaRef" child (nothing without a media
// item). Web dictionary: "Placemark" (the values read from the place file, KXPlacemarkReader.h)
// and "isQuit".
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXLaunchActionAttributes.h"
#include "deckcore/library/KXOpenLocationAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"

class KXAlert;

class KXGoogleEarthAction : public KXNBAAction, public KXGoogleEarthActionAttributes, public KXMediaCopySupport {
    QUOR_OBJECT(KXGoogleEarthAction, KXNBAAction)
public:
    KXGoogleEarthAction() = default;

    static plat::Ref<KXAlert> cantFindGoogleEarthAlert();
    static plat::Ref<KXAlert> cantLaunchGoogleEarthAlert();

    // MARK: Attributes (no undo and no notices of their own)
    // The place file the user chose; setting another makes a media item of its file.
    KXURL* URL() const override { return documentURL_.get(); }
    void setURL(KXURL* url) override;
    KXURL* documentURL() const { return documentURL_.get(); }
    void setDocumentURL(KXURL* url) { documentURL_ = url; }
    KXUID* mediaUID() override { return mediaUID_.get(); }
    void setMediaUID(KXUID* uid) override;
    // The kept media item, else the media library's item of `mediaUID`.
    plat::Ref<KXNewMedia> media() const;
    // The file URL of the media item's file (written out when needed), made once.
    KXURL* urlFromMedia();
    // Forwarded to the inner action.
    bool quitAfterLaunch() const override;
    void setQuitAfterLaunch(bool flag) override;
    bool launchInForeground() const override;
    void setLaunchInForeground(bool flag) override;
    // Made on first request: opens the document with "Google Earth".
    KXOpenLocationAction* openLocationAction() const;
    void setOpenLocationAction(KXOpenLocationAction* action);

    std::vector<plat::Ref<KXUID>> mediaUIDs() override;
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override { return mediaUIDs(); }

    // MARK: Running
    void startInContext(KXActionExecutionContext* context) override;
    bool supportedInIPad() const override { return true; }

    // MARK: Storing, exchange and web export
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const char* XMLElementName() const override { return "actGoogleEarth"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    // An element without name (nothing to write) when there is no media item.
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string&) override { return true; }
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

protected:
    ~KXGoogleEarthAction() override;

private:
    friend struct KXGoogleEarthActionStoring;

    void innerActionDidFinish();
    bool openPlaceAsGeoAddress(KXActionExecutionContext* context);

    mutable plat::Ref<KXOpenLocationAction> openLocationAction_;
    plat::Ref<KXNewMedia> media_;
    plat::Ref<KXUID> mediaUID_;
    plat::Ref<KXURL> documentURL_;
    plat::Ref<KXURL> urlFromMedia_;
    plat::Ref<KXOpenLocationAction> runningInnerAction_;
};
