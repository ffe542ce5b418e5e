// What every export context answers to the objects it writes, whether it builds a tablet package
// or an HTML5 document: whether the user cancelled, the media the export will carry, media made
// during the export and kept under a key (so a movie is converted once however many objects show
// it), the document type, and the file name already used for a media UID.
//
// The tablet export's context (KXiPadExportContext) adopts it; objects find it with
// plat::query<KXExportContext>(context). Main thread only.
#pragma once

#include "platform/runtime/Protocol.h"

#include <string>

class KXNewMedia;
class KXUID;

class KXExportContext {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXExportContext() = default;

    // True once the user cancelled: long steps end at their next check.
    virtual bool shouldTerminateExport() const = 0;
    // Lists an item among those the export writes.
    virtual void addMedia(KXNewMedia* media) = 0;
    // An item kept under `key` for the rest of the export, or null; a null item forgets the key.
    virtual KXNewMedia* convertedMediaForKey(const std::string& key) const = 0;
    virtual void setConvertedMediaForKey(KXNewMedia* media, const std::string& key) = 0;
    // "KXiBooksAuthorDocumentType" for the electronic book; any other type is the plain web form.
    virtual const std::string& documentType() const = 0;
    // The path already used for the item of `uid` in this export, or null.
    virtual const std::string* mediaNameForUID(const KXUID* uid) const = 0;
    virtual void addUIDWithMediaName(const KXUID* uid, const std::string& name) = 0;
};
