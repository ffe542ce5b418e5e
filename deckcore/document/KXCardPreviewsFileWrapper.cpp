/*
 * Builds the folder of card pictures and the property list that describes them, in one pass over
 * the stack's cards. The document is asked for each card's images, which are encoded and added to
 * the folder; only those that were added get named in the card's entry. Entries and the two image
 * sizes collect in memory and are written as the list at the very end, once the last image is
 * settled.
 */
#include "deckcore/document/KXCardPreviewsFileWrapper.h"

#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapImageRep.h"

QUOR_DEFINE_CLASS(KXCardPreviewsFileWrapper, "KXCardPreviewsFileWrapper")

plat::Ref<KXCardPreviewsFileWrapper> KXCardPreviewsFileWrapper::initWithDocumentStoring(KXDocumentStoring& document)
{
    auto folder = plat::make<KXCardPreviewsFileWrapper>();
    folder->setPreferredFilename("quicklook");
    KXStack* stack = document.stack();
    // Without a stack the caller still gets a folder, empty and without a property list.
    if (!stack) return folder;

    plat::Dictionary info;
    info.set("stack",
        plat::Value(plat::Dictionary { { "cardsize", plat::Value(KXStringFromSize(stack->quorCardSize())) } }));
    plat::Array cards;
    std::optional<std::string> thumbnailSize, previewSize;
    // One image as JPEG under `name`; false when it cannot be encoded.
    auto store = [&](plat::BitmapImageRep& image, const std::string& name) {
        plat::Data jpeg = image.representationUsingType(plat::BitmapImageFileType::JPEG);
        if (jpeg.empty()) return false;
        auto file = plat::FileWrapper::regularFileWithContents(std::move(jpeg));
        file->setPreferredFilename(name);
        // An empty answer counts as not added, so the entry doesn't name a file the folder lacks.
        return !folder->addFileWrapper(file).empty();
    };
    for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
        auto* card = plat::objectCast<KXCard>(child.get());
        if (!card) continue;
        KXUID* uid = card->UID();
        if (!uid) continue;
        const std::string uidText = uid->stringValue();
        plat::Dictionary entry;
        entry.set("name", plat::Value(card->quorTitle()));
        entry.set("uid", plat::Value(uidText));
        if (plat::Ref<plat::BitmapImageRep> thumbnail = document.thumbnailImageToStoreForCard(card)) {
            const std::string name = "thumb_" + uidText + ".jpg";
            if (store(*thumbnail, name)) {
                // The first thumbnail stored sets the one size listed for the whole stack; if 160
                // by 120 comes first, a later 80 by 60 changes nothing.
                if (!thumbnailSize)
                    thumbnailSize = KXStringFromSize(
                        plat::Size(double(thumbnail->pixelsWide()), double(thumbnail->pixelsHigh())));
                entry.set("thumbnail", plat::Value(name));
            }
        }
        // Asked before the preview is requested, so none is made when previews aren't wanted.
        if (document.shouldStoreCardPreviewImages())
            if (plat::Ref<plat::BitmapImageRep> preview = document.previewImageToStoreForCard(card)) {
                const std::string name = "preview_" + uidText + ".jpg";
                if (store(*preview, name)) {
                    if (!previewSize)
                        previewSize = KXStringFromSize(
                            plat::Size(double(preview->pixelsWide()), double(preview->pixelsHigh())));
                    entry.set("preview", plat::Value(name));
                }
            }
        cards.push_back(plat::Value(std::move(entry)));
    }
    if (thumbnailSize) info.set("thumbnailSize", plat::Value(*thumbnailSize));
    if (previewSize) info.set("previewSize", plat::Value(*previewSize));
    // The key is left out when no card was listed, as the sizes are when no image was stored.
    if (!cards.empty()) info.set("cards", plat::Value(std::move(cards)));
    plat::Data plist = plat::PropertyList::writeXML(plat::Value(std::move(info)));
    if (!plist.empty()) folder->addRegularFileWithContents(std::move(plist), "Info.plist");
    return folder;
}
