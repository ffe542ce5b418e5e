// The state of one tablet-package or HTML5 export that card objects write into: the media the
// package will hold, and the media made during the export, kept so that the same picture or path
// is made once however many objects (or writings of one object) ask for it. It also says whether
// the user cancelled, the export's document type, and the path already used for each media UID.
//
// `addMedia` lists an item once (a second call with the same item changes nothing). Converted
// media are kept by key (a file name), path media by the path's stored bytes, the media of image
// objects by object (with, per media UID, the objects recorded for it); the tables are made on
// first registration, and a key that was never registered answers null or nothing.
//
// Asking whether to stop first sends the application the events waiting in its queue (in the
// event-tracking mode, without waiting), so that a stop button pressed while the export runs on
// the main thread reaches `setShouldTerminateExport` between two objects. Main thread only.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "platform/runtime/Object.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KXStackDocument;
class KXUserObject;

class KXiPadExportContext : public plat::Object, public KXExportContext {
    QUOR_OBJECT(KXiPadExportContext, plat::Object)
public:
    KXiPadExportContext() = default;

    // An element `name` whose "refId" names the media item (empty without one): how an object's
    // element points at a picture or path it exported.
    static KXXMLElement referenceElement(const char* name, KXNewMedia* media);

    void addMedia(KXNewMedia* media) override;
    const std::vector<plat::Ref<KXNewMedia>>& media() const { return media_; }

    KXNewMedia* convertedMediaForKey(const std::string& key) const override;
    void setConvertedMediaForKey(KXNewMedia* media, const std::string& key) override;

    KXNewMedia* mediaForPathData(const plat::Data& data) const;
    void setPathMediaForData(KXNewMedia* media, const plat::Data& data);

    // The media exported for an image object (both kept until the context goes), and the objects
    // recorded under a media UID, in the order recorded (an object recorded twice is listed
    // twice). A null object or media records nothing; a null UID records the object's media only.
    void setMediaForObjectAndUID(KXNewMedia* media, KXUserObject* object, const KXUID* uid);
    KXNewMedia* iPadMediaForImageObject(const KXUserObject* object) const;
    std::vector<plat::Ref<KXUserObject>> imageObjectsForMediaUID(const KXUID* uid) const;

    // The document being exported (not retained), or null; its stack gives the card size.
    KXStackDocument* document() const { return document_; }
    void setDocument(KXStackDocument* document) { document_ = document; }

    // True once the user cancelled; writers stop at the next object. The waiting events are sent
    // first (see above); a program without an application has none.
    bool shouldTerminateExport() const override;
    void setShouldTerminateExport(bool flag) { terminate_ = flag; }
    // The export's document type ("KXiBooksAuthorDocumentType" for the electronic book).
    const std::string& documentType() const override { return documentType_; }
    void setDocumentType(std::string type) { documentType_ = std::move(type); }
    // The path already used for a media UID in this export, or null.
    const std::string* mediaNameForUID(const KXUID* uid) const override;
    void addUIDWithMediaName(const KXUID* uid, const std::string& name) override;

    // The UID of the first object written for a group (cards of a card group, objects sharing
    // node data), or null; later objects of the group write only a reference to it.
    KXUID* prototypeObjectUIDForGroupUID(const KXUID* groupUID) const;
    void setPrototypeObjectUIDForGroupUID(KXUID* objectUID, const KXUID* groupUID);

protected:
    ~KXiPadExportContext() override = default;

private:
    std::vector<plat::Ref<KXNewMedia>> media_;
    std::unique_ptr<std::map<std::string, plat::Ref<KXNewMedia>>> convertedMedia_;
    std::unique_ptr<std::map<std::string, plat::Ref<KXNewMedia>>> pathMedia_;
    std::unique_ptr<std::map<std::string, std::string>> mediaNames_;
    std::unique_ptr<std::map<const KXUserObject*, std::pair<plat::Ref<KXUserObject>, plat::Ref<KXNewMedia>>>>
        objectMedia_;
    std::unique_ptr<std::map<std::string, std::vector<plat::Ref<KXUserObject>>>> objectsByMediaUID_;
    std::map<std::string, plat::Ref<KXUID>> prototypes_;
    std::string documentType_;
    KXStackDocument* document_ = nullptr;
    bool terminate_ = false;
};

inline constexpr const char* KXiBooksAuthorDocumentType = "KXiBooksAuthorDocumentType";
