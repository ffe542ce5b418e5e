// What the button, graphic and text handlers share: the object being made joins the card being
// filled, takes its old name, its frame and its face, and is listed for the action pass.
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/util/objects/KXUID.h"

// Gives the item handlers their common steps for the object being built, which currentObject reads
// back from the parser's values buffer. An object is first added to the current card, then named,
// placed and styled. Its old name, type and ids become string keys in the buffer, on the card and
// on the object itself, and the pass that completes the actions searches by those same keys, so
// their spelling must agree on both sides.
plat::Object* KXOldFormatDocument::currentObject(const KXOldFormatParser& parser, const char* key)
{
    return parser.valuesBufferObjectForKey(key).asObject();
}

// Text is returned as it stands and bytes are decoded first. Other kinds of value give nothing,
// which lets a caller tell "no text" from an empty text.
std::optional<std::string> KXOldFormatDocument::importedText(const plat::Value& value)
{
    if (value.isString()) return value.asString();
    if (value.isData()) return stringForImportedData(value.asData());
    return std::nullopt;
}

// Applies the hidden and locked state of the item being read, adds the object to the card and
// decides about grouping. Items that are not shared, and callers that pass Later, stop before any
// group mark is made.
void KXOldFormatDocument::addItemObjectToCard(
    KXUserObject* object, const KXOldFormatParser& parser, SharedItemGroup group)
{
    auto* attributes = plat::query<KXMutableCardObjectAttributes>(object);
    if (attributes) {
        attributes->setHidden(isHiddenItem_);
        attributes->setLocked(isLocked_);
    }
    if (KXCard* card = currentCard()) card->addChild(object);
    if (!isSharedItem_ || group == SharedItemGroup::Later) return;
    // A shared item of a card that heads no group marks the object that the groups take.
    if (!isMasterCardIdExists_)
        if (auto* info = dynamic_cast<KXImportUserInfoContainer*>(object))
            info->setUserInfoForKey(plat::Value("YES"), "~MasterObject");
    // WheneverShared always asks for a group; the remaining choice asks for one only while no
    // master card id exists. An object that already is a group object is left alone.
    const bool makeGroup = group == SharedItemGroup::WheneverShared || !isMasterCardIdExists_;
    if (makeGroup && attributes && !attributes->isGroupObject()) attributes->makeGroupObject();
}

void KXOldFormatDocument::nameImportedObject(
    plat::Object* object, const plat::Value& value, const char* type, KXOldFormatParser& parser)
{
    auto* user = dynamic_cast<KXUserObject*>(object);
    if (!user) return;
    const std::string text = importedText(value).value_or(std::string());
    // The cleaned name goes into the keys, while the object itself is given the full text at the
    // end. The unique index keeps two items of the same name and type from sharing one buffer
    // entry.
    const std::string itemName = recreationItemNameFromString(text);
    parser.setValuesBufferObject(
        plat::Value(object), "~itemName_" + itemName + "_type_" + type + "_" + uniqueImportedIndexString());
    const std::string shortKey = "~itemShortName_" + itemName + "_type_" + type;
    // The first object of a name and type keeps the card's short key; later ones with the same
    // name do not replace it.
    if (auto* card = dynamic_cast<KXImportUserInfoContainer*>(currentCard());
        card && card->userInfoForKey(shortKey).isNull())
        card->setUserInfoForKey(plat::Value(object), shortKey);
    if (auto* info = dynamic_cast<KXImportUserInfoContainer*>(object)) {
        // The object names itself by its UID: holding itself, it would outlive an import that
        // stops before the import's entries are cleared.
        info->setUserInfoForKey(plat::Value(user->UID()), shortKey);
        info->setUserInfoForKey(plat::Value(itemName), "~itemNameOld");
        info->setUserInfoForKey(plat::Value(type), "~itemTypeOld");
    }
    user->setQuorName(text);
}

void KXOldFormatDocument::enterClickingObject(
    plat::Object* object, int64_t itemID, int64_t actionID, KXOldFormatParser& parser)
{
    // An action id of 0 means the item has no click action, so nothing is listed.
    if (!object || actionID == 0) return;
    const std::string item = std::to_string(itemID), action = std::to_string(actionID);
    // Three keys serve three kinds of search. Item 5 with action 12 is filed under "5_12", under
    // action "12" alone and under item "5" alone.
    parser.setValuesBufferObject(plat::Value(object), "~clickingActionObjectByID_" + item + "_" + action);
    parser.setValuesBufferObject(plat::Value(object), "~clickingActionObjectOnlyByID_" + action);
    parser.setValuesBufferObject(plat::Value(object), "~clickingActionObjectOnlyWinByID_" + item);
}

// Works through the object's geometry behaviour; an object that offers none keeps its frame.
void KXOldFormatDocument::moveAndResizeFrame(plat::Object* object, const plat::Rect& rect, int32_t request)
{
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        object ? object->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()) : nullptr);
    plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
    if (!applier) return;
    // The origin is set last, so whatever the resize does to the position is overridden.
    applier->resizeFrameTo(rect.size, plat::Point(0, 0), true, request, KXAspectRatioMaintainingRuleSmallerChange);
    applier->moveFrameBoundingRectOriginTo(rect.origin);
}

// Each set bit switches one trait on and a clear bit changes nothing: face 0x03 gives bold and
// italic. The mask is returned even when the object has no traits to set.
uint32_t KXOldFormatDocument::applyFaceStyleToObject(int face, plat::Object* object, KXOldFormatParser& parser)
{
    const uint32_t mask = fontTraitMaskForFaceStyle(face, parser);
    auto* traits = plat::query<KXSystemTextViewFontTraitsAttributes>(object);
    if (!traits) return mask;
    if (face & 0x01) traits->setQuorBold(true);
    if (face & 0x02) traits->setQuorItalic(true);
    if (face & 0x04) traits->setQuorUnderlined(true);
    if (face & 0x08) traits->setQuorOutlineEnabled(true);
    if (face & 0x10) traits->setQuorShadowEnabled(true);
    if (face & 0x20) traits->setQuorCondensed(true);
    if (face & 0x40) traits->setQuorExpanded(true);
    return mask;
}
