// Cards made elsewhere coming into the stack: copied cards from the pasteboard, ready-made cards
// in the same serialized form, and a new card whose background is a pasted picture.
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardGroupController.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/NSImage+KXImageSize.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Pasteboard.h"

namespace {

// The text of a UID in any of its stored forms (the UID, its dictionary, its text); empty when
// it is none of them.
std::string uidText(const plat::Value& value)
{
    if (auto* uid = value.asObject<KXUID>()) return uid->stringValue();
    // Text forms count only if UIDWithString accepts them, and come back as written. The sets
    // below compare by exact text, so two spellings of one UID would not match.
    if (value.isDictionary()) {
        const plat::Value& text = value["stringValue"];
        if (text.isString() && KXUID::UIDWithString(text.asString())) return text.asString();
        return {};
    }
    if (value.isString() && KXUID::UIDWithString(value.asString())) return value.asString();
    return {};
}

std::unordered_set<std::string> uidSet(const plat::Value& list)
{
    std::unordered_set<std::string> set;
    // Anything but an array gives an empty set; items that are not UIDs drop out and repeats
    // merge.
    if (!list.isArray()) return set;
    for (const plat::Value& item : list.asArray())
        if (std::string text = uidText(item); !text.empty()) set.insert(std::move(text));
    return set;
}

// A picture from the pasteboard: its image data, else the first file it names.
plat::Ref<plat::PlatformImage> pictureFromPasteboard(plat::Pasteboard* pasteboard, std::string* fileTitle)
{
    if (!pasteboard) return nullptr;
    // The file list is read even when image data follows, because the title comes from the first
    // file: "/a/Beach.png" gives "Beach". Without a file name the title is left as it was.
    const plat::Value files = pasteboard->availableTypeFromArray({ plat::FilenamesPasteboardType })
        ? pasteboard->propertyListForType(plat::FilenamesPasteboardType)
        : plat::Value();
    const std::string firstFile = files.isArray() && !files.asArray().empty() && files.asArray()[0].isString()
        ? files.asArray()[0].asString()
        : std::string();
    if (!firstFile.empty()) *fileTitle = plat::filepath::deletingExtension(plat::filepath::lastComponent(firstFile));
    // PNG goes before TIFF; data that cannot be decoded falls through to the next type and at last
    // to the file.
    for (const char* type : { plat::PNGPasteboardType, plat::TIFFPasteboardType })
        if (pasteboard->availableTypeFromArray({ type }))
            if (std::optional<plat::Data> bytes = pasteboard->dataForType(type))
                if (auto picture = plat::PlatformImage::createWithData(*bytes)) return picture;
    if (!firstFile.empty()) return plat::PlatformImage::createWithContentsOfFile(firstFile);
    return nullptr;
}

} // namespace

// The result points into this object, so it holds only until the groups change; null means no card
// of the group was retrieved.
const std::vector<std::string>* KXStack::RetrievedCards::cardsOfGroup(const std::string& groupUID) const
{
    for (const auto& [group, cards] : cardGroupsToAdd)
        if (group == groupUID) return &cards;
    return nullptr;
}

// Takes the set by value and hands back the thinned copy: {A, B} with a card whose own UID is A
// gives {B}. Only the card's own node data is looked at, so objects on the card may still keep
// their UIDs.
std::unordered_set<std::string> KXStack::removeUIDsOfCopiedObjectsInCardsDictionariesFromUnrefreshingUIDs(
    const plat::Array& cards, std::unordered_set<std::string> unrefreshing)
{
    for (const plat::Value& card : cards) {
        if (!card.isDictionary()) continue;
        const plat::Value& data = card["localNodeData"];
        if (!data.isDictionary()) continue;
        if (std::string own = uidText(data["UID"]); !own.empty()) unrefreshing.erase(own);
    }
    return unrefreshing;
}

KXStack::RetrievedCards KXStack::retrieveObjectsFromCardsDictionariesUIDsToIgnore(
    const plat::Array& cards, const std::unordered_set<std::string>& keep)
{
    RetrievedCards result;
    // One map for every card, so that a UID met on several cards gets one new value and the
    // cards' references to each other hold.
    plat::Dictionary replacements;
    for (const plat::Value& stored : cards) {
        if (!stored.isDictionary()) continue;
        // A copy, as the refresh rewrites UIDs in place and the stored cards are const.
        plat::Value copy = stored;
        // The group keeps the UID it had.
        plat::Ref<KXUID> group;
        // Read before the refresh can replace it, and put back on the finished card below.
        if (const plat::Value* g = copy.asDictionary().find("cardGroupUID"))
            if (std::string text = uidText(*g); !text.empty()) group = KXUID::UIDWithString(text);
        refreshQuorUIDsWithReplacedUIDs(copy, replacements, keep);
        plat::Ref<KXCard> card;
        try {
            card = plat::objectCast<KXCard>(KXNode::nodeWithDictionary(KXCard::classObject(), copy).get());
        } catch (const plat::Exception& e) {
            plat::logFormat("A card to insert cannot be made: %@", { e.reason() });
        }
        if (!card) continue;
        card->setCardGroupUID(group.get());
        result.cardsToAdd.push_back(card);
        if (!group) continue;
        const std::string groupText = group->stringValue();
        // Groups are listed in the order first met, with the new UIDs of their cards: two cards of
        // group G and one plain card give three cards to add and one entry for G with two UIDs.
        auto entry = std::find_if(result.cardGroupsToAdd.begin(), result.cardGroupsToAdd.end(),
            [&](const auto& e) { return e.first == groupText; });
        if (entry == result.cardGroupsToAdd.end())
            entry = result.cardGroupsToAdd.insert(result.cardGroupsToAdd.end(), { groupText, {} });
        if (KXUID* own = card->UID()) entry->second.push_back(own->stringValue());
    }
    return result;
}

void KXStack::insertCardsWithCardGroupsAtIndex(const RetrievedCards& retrieved, int64_t index)
{
    if (retrieved.cardsToAdd.empty()) return;
    plat::Ref<KXStack> keep(this);
    // A negative or too large index means the end: in a stack of 5 cards, -1 and 9 both become 5.
    size_t at = index < 0 || size_t(index) > quorCount() ? quorCount() : size_t(index);
    plat::Object* containerDelegate = delegate();
    const plat::Sel begin("nodeContainerAddChildrenBeginGrouping:"), end("nodeContainerAddChildrenEndGrouping:");
    if (containerDelegate && containerDelegate->respondsToSelector(begin))
        containerDelegate->perform(begin, plat::Value(static_cast<plat::Object*>(this)));
    for (const auto& card : retrieved.cardsToAdd) {
        // Held here because the next line takes the card's own reference away. The card then
        // starts without a group and gets one back only if the test below passes.
        plat::Ref<KXUID> group = card->cardGroupUID();
        card->setCardGroupUID(nullptr);
        if (group) {
            const std::vector<std::string>* together = retrieved.cardsOfGroup(group->stringValue());
            // A lone card of a group the stack does not know becomes a plain card.
            if ((together && together->size() > 1) || groupController_->cardGroupWithUID(group.get()))
                groupController_->makeGroupCardGroupUID(card.get(), group.get());
        }
        // The count is read anew for each card, as observers may change it during the loop. With
        // index 2, three cards land at 2, 3 and 4 in their given order.
        insertQuorChildAtIndex(card.get(), std::min(at, quorCount()));
        ++at;
    }
    if (containerDelegate && containerDelegate->respondsToSelector(end))
        containerDelegate->perform(end, plat::Value(static_cast<plat::Object*>(this)));
}

std::vector<plat::Ref<KXCard>> KXStack::insertSerializedCards(
    const plat::Value& serialized, int64_t index, bool adoptSize)
{
    if (!serialized.isDictionary()) return {};
    const plat::Value& list = serialized[KXSerializedCardsKey];
    if (!list.isArray()) return {};
    const plat::Array& cards = list.asArray();
    // Collects the UIDs that must survive: media, group objects, and the writer's own list less
    // the cards' UIDs.
    std::unordered_set<std::string> keep = uidSet(serialized[KXSerializedCardsMediaUIDsKey]);
    for (std::string uid : uidSet(serialized[KXSerializedGroupObjectsUIDsKey])) keep.insert(std::move(uid));
    // A card always gets new node data, whatever the writer asked for.
    for (std::string uid : removeUIDsOfCopiedObjectsInCardsDictionariesFromUnrefreshingUIDs(
             cards, uidSet(serialized[KXSerializedUnrefreshingUIDs])))
        keep.insert(std::move(uid));

    RetrievedCards retrieved = retrieveObjectsFromCardsDictionariesUIDsToIgnore(cards, keep);
    if (adoptSize && !retrieved.cardsToAdd.empty()) {
        auto* owner = plat::query<KXStackDocument>(document());
        // Asked before the cards go in, since the insertion itself changes the document. Only the
        // first card's image size counts.
        if (owner && owner->isNewAndNotChanged()) {
            const plat::Size size = retrieved.cardsToAdd.front()->imageRect().size;
            if (size.width != 0 || size.height != 0) setQuorCardSize(size);
        }
    }
    insertCardsWithCardGroupsAtIndex(retrieved, index);
    return retrieved.cardsToAdd;
}

std::vector<plat::Ref<KXCard>> KXStack::insertCardsAtIndex(const plat::Value& serialized, int64_t index)
{
    return insertSerializedCards(serialized, index, false);
}

std::vector<plat::Ref<KXCard>> KXStack::insertCardsFromPasteboardAtIndex(plat::Pasteboard* pasteboard, uint64_t index)
{
    if (!pasteboard || !pasteboard->availableTypeFromArray({ KXCardPasteboardType })) return {};
    // An index beyond the signed range, such as the largest unsigned value, becomes -1 and so
    // means the end.
    const int64_t at = index > uint64_t(INT64_MAX) ? -1 : int64_t(index);
    return insertSerializedCards(pasteboard->propertyListForType(KXCardPasteboardType), at, true);
}

bool KXStack::insertNewCardWithBackgroundFromPasteboardAtIndex(plat::Pasteboard* pasteboard, uint64_t index)
{
    std::string title;
    // The picture comes first, so a pasteboard without one leaves the stack untouched.
    plat::Ref<plat::PlatformImage> picture = pictureFromPasteboard(pasteboard, &title);
    if (!picture) return false;
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    if (!card) return false;
    plat::Ref<KXStack> keep(this);
    if (!title.empty()) {
        plat::UndoManager* undo = undoManager();
        // The title leaves no undo step of its own. The two calls have to stay paired, or
        // registration would stay off.
        if (undo) undo->disableUndoRegistration();
        card->setQuorTitle(title);
        if (undo) undo->enableUndoRegistration();
    }
    insertQuorChildAtIndex(card.get(), std::min<uint64_t>(index, quorCount()));
    card->quorRefreshTitle();
    // Only the height decides: on a card of 1024 by 768, a picture of 800 by 1200 fills and one of
    // 3000 by 700 is centred.
    const uint64_t option
        = quorPixelsSize(*picture).height > quorCardSize().height ? KXImageScalingFill : KXImageScalingCentre;
    card->importBackgroundFromImageImageScalingOptionEraseBackground(picture.get(), option, true);
    return true;
}
