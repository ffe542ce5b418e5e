// Puts copied or dragged card objects, cards and media items on a pasteboard without making
// any data up front: the provider declares its types as the pasteboard's owner and makes the
// data of a type when a reader first asks for it. The player's card view uses it for objects
// dragged out of a card; an editing application uses it for copying objects, cards and media.
// Pasting is elsewhere: KXStack reads "KXCardPasteboardType" back, KXMediaLoader the
// "KXMediaInfo_" types.
//
//   auto provider = KXPasteboardDataProvider::initWithObjects(dictionaries, mediaUIDs, "Oval");
//   provider->declareTypesForPasteboard(plat::Pasteboard::generalPasteboard());
//
// Types, in the order declared:
//   objects given:  "KXObjectsPasteboardType" (the objects' dictionaries), "KXEditorPasteboardType"
//                   (the empty string), file names (one PNG of the objects), TIFF (the objects'
//                   picture; not for one object with styled text), with exactly one object the
//                   string (its text, else its name) and, when it has styled text, RTF;
//   cards given:    "KXCardPasteboardType" (the card dictionary), TIFF when a card image was given;
//   then one "KXMediaInfo_<UID>" per media UID (the item's "mediaType", "mediaName", "mediaData").
//
// The PNG of the file-names type is written once, into a folder of the provider's own inside the
// temporary folder (so that equal drag names never meet and a name cannot leave the folder), and
// goes with the provider. The pasteboard keeps its owner while the declaration stands; the
// card view keeps the provider of its latest drag.
//
// Any thread may read: the objects' values (rebuilt nodes, their text and picture) are made on
// the main thread, where nodes and views live; a reader on another thread hands them over and
// waits.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Value.h"
#include "platform/ui/Pasteboard.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class KXUID;
class KXNewMedia;
namespace plat {
class AttributedString;
}

inline constexpr const char* KXObjectsPasteboardType = "KXObjectsPasteboardType";
inline constexpr const char* KXEditorPasteboardType = "KXEditorPasteboardType";

class KXPasteboardDataProvider : public plat::PasteboardOwner {
    QUOR_OBJECT(KXPasteboardDataProvider, plat::PasteboardOwner)
public:
    using UIDs = std::vector<plat::Ref<KXUID>>;

    // Media only (the base of the others): the media items the accessor knows for the UIDs are
    // held as long as the provider.
    static plat::Ref<KXPasteboardDataProvider> initWithMediaUIDs(const UIDs& mediaUIDs);
    // Objects as their full dictionary representations. No drag name (nothing) gives null. The
    // group and unchanged-on-paste sets are held, not written, for objects.
    static plat::Ref<KXPasteboardDataProvider> initWithObjects(std::vector<plat::Value> objects, const UIDs& mediaUIDs,
        std::optional<std::string> dragName, std::optional<UIDs> groupUIDs = std::nullopt,
        std::optional<UIDs> unrefreshingUIDs = std::nullopt);
    // Cards as their dictionary representations, with an optional picture of them.
    static plat::Ref<KXPasteboardDataProvider> initWithCards(std::vector<plat::Value> cards, const UIDs& mediaUIDs,
        plat::PlatformImage* cardImage, std::optional<UIDs> groupUIDs = std::nullopt,
        std::optional<UIDs> unrefreshingUIDs = std::nullopt);

    // Declares pasteboardTypes() with the provider as owner; true.
    bool declareTypesForPasteboard(plat::Pasteboard* pasteboard);
    // Declares the same types without an owner: they stay, without data.
    void removeTypesFromPasteboard(plat::Pasteboard* pasteboard);
    // The types, made afresh on each call.
    std::vector<std::string> pasteboardTypes();
    // The owner's callback: makes the type's value and sets it; nothing for an unknown type or
    // a value that cannot be made.
    void pasteboardProvideDataForType(plat::Pasteboard* pasteboard, const std::string& type) override;

    static const char* mediaInfoPasteboardTypePrefix();
    // The prefix and the UID text; empty for an empty text.
    static std::string mediaInfoPasteboardTypeForUID(const std::string& uid);

    const std::vector<plat::Value>& objects() const { return objects_; }
    const std::vector<plat::Value>& cards() const { return cards_; }
    const UIDs& mediaUIDs() const { return mediaUIDs_; }
    const std::optional<std::string>& dragName() const { return dragName_; }
    // The card dictionary of "KXCardPasteboardType" (nothing without cards).
    plat::Value cardsPropertyList() const;
    // The path of the written PNG (empty until the file-names type was asked for) and the
    // provider's private folder (empty until made).
    std::string temporaryImagePath();
    std::string temporaryFolder();

    KXPasteboardDataProvider() = default;

protected:
    ~KXPasteboardDataProvider() override;

private:
    bool hasObjects() const { return !objects_.empty(); }
    bool hasCards() const { return !cards_.empty(); }
    plat::Ref<plat::AttributedString> arrtibutedStringForObject();
    std::optional<std::string> stringForObject();
    plat::Ref<plat::PlatformImage> imageForObjects();
    std::optional<std::string> pathForCurrentObjectsTempImageFile();
    std::string nextPathForTempImageFile();

    std::recursive_mutex mutex_; // readers may ask from several threads
    std::vector<plat::Value> objects_;
    std::vector<plat::Value> cards_;
    UIDs mediaUIDs_;
    std::vector<plat::Ref<KXNewMedia>> medias_;
    std::optional<UIDs> groupUIDs_;
    std::optional<UIDs> unrefreshingUIDs_;
    plat::Ref<plat::PlatformImage> objectsImage_;
    std::optional<std::string> objectString_;
    plat::Ref<plat::AttributedString> objectAttributedString_;
    plat::Ref<plat::PlatformImage> cardImage_;
    std::string tempFolder_;
    std::string tempFilePath_;
    std::optional<std::string> dragName_;
};
