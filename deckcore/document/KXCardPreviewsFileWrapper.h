// The "quicklook" folder of a stack package: "Info.plist" with the card size and, per card in
// order, its title, UID and the names of its images, and the images as JPEG files named
// "thumb_<UID>.jpg" and "preview_<UID>.jpg". A card without a title is listed with an empty
// name; a card without a UID, or an image that cannot be encoded, is left out and the listing
// goes on.
#pragma once

#include "deckcore/storage/KXZipDirectoryWrapper.h"

class KXDocumentStoring;

class KXCardPreviewsFileWrapper : public KXZipDirectoryWrapper {
    QUOR_OBJECT(KXCardPreviewsFileWrapper, KXZipDirectoryWrapper)
public:
    KXCardPreviewsFileWrapper() = default;
    // The folder for the document's stack, built at once (the document is not kept).
    static plat::Ref<KXCardPreviewsFileWrapper> initWithDocumentStoring(KXDocumentStoring& document);

protected:
    ~KXCardPreviewsFileWrapper() override = default;
};
