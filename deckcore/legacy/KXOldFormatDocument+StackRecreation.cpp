// The recreation of the stack header (the stack's settings and all its cards, each group headed
// by its first card in file order), of each card header, and of the status flags every item header
// sets before its object is made.
#include "deckcore/legacy/KXImportProgressDialog.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"

#include <algorithm>

namespace {

// A value that is no number reads as 0, which the handlers for actions take as "none".
int64_t intOf(const plat::Value& value) { return value.isNumber() ? value.asInt() : 0; }
// Keeps the low 16 bits, so -1 becomes 65535.
uint16_t u16Of(const plat::Value& value) { return uint16_t(intOf(value)); }

// Number of characters of UTF-8 text.
size_t characterCount(const std::string& text)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted, so an accented letter
    // stored in two bytes counts once.
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// A text field of a header: a string as it is, raw bytes through the old text encoding.
std::optional<std::string> textOf(const plat::Value& value)
{
    if (value.isString()) return value.asString();
    if (value.isData()) return KXOldFormatDocument::stringForImportedData(value.asData());
    return std::nullopt;
}

// Builds the keys that processPostCorrectionActions takes apart again, such as
// "~arrivingActionObjectByID_stack_12". It splits at '_' and reads the third piece as the action
// ID, so neither the kind nor the owner may contain an underscore.
std::string actionOwnerKey(const char* kind, const std::string& owner, int64_t actionID)
{
    return std::string("~") + kind + "ActionObjectByID_" + owner + "_" + std::to_string(actionID);
}

} // namespace

// Pairs handler names with methods for the stack header, the card headers and the item flags.
// Several of these methods read fields that earlier ones left in the buffer, so they depend on the
// order of the fields in the file and not on the order of this list.
KXOldFormatDocument::HandlerList KXOldFormatDocument::stackAndCardHandlers()
{
    using C = KXOldFormatDocument;
    return {
        { "processFirstParentAppearance_stackHeader_WithParser:value:forName:parameters:",
            &C::processFirstParentAppearance_stackHeader },
        { "processBy_stackHeader_presMode_WithParser:value:parameters:", &C::processBy_stackHeader_presMode },
        { "processBy_stackHeader_presColor_WithParser:value:parameters:", &C::processBy_stackHeader_presColor },
        { "processBy_stackHeader_presFlags_WithParser:value:parameters:", &C::processBy_stackHeader_presFlags },
        { "processBy_stackHeader_password_WithParser:value:parameters:", &C::processBy_stackHeader_password },
        { "processBy_stackHeader_openStkActionID_WithParser:value:parameters:",
            &C::processBy_stackHeader_openStkActionID },
        { "processBy_stackHeader_closeStkActionID_WithParser:value:parameters:",
            &C::processBy_stackHeader_closeStkActionID },
        { "processBy_stackHeader_backgdActionID_WithParser:value:parameters:",
            &C::processBy_stackHeader_backgdActionID },
        { "processBy_stackHeader_cursorID_WithParser:value:parameters:", &C::processBy_stackHeader_cursorID },
        { "processBy_stackHeader_offsetToBlobs_WithParser:value:parameters:", &C::processBy_stackHeader_offsetToBlobs },
        { "processBy_stackHeader_cardHeight_WithParser:value:parameters:", &C::processBy_stackHeader_cardHeight },
        { "processFirstParentAppearance_cardHeader_WithParser:value:forName:parameters:",
            &C::processFirstParentAppearance_cardHeader },
        { "processBy_cardHeader_ID_WithParser:value:parameters:", &C::processBy_cardHeader_ID },
        { "processBy_cardHeader_master_WithParser:value:parameters:", &C::processBy_cardHeader_master },
        { "processBy_cardHeader_flags_WithParser:value:parameters:", &C::processBy_cardHeader_flags },
        { "processBy_cardHeader_cardName_WithParser:value:parameters:", &C::processBy_cardHeader_cardName },
        { "processBy_cardHeader_openCdActionID_WithParser:value:parameters:", &C::processBy_cardHeader_openCdActionID },
        { "processBy_cardHeader_closeCdActionID_WithParser:value:parameters:",
            &C::processBy_cardHeader_closeCdActionID },
        { "processBy_cardHeader_backgdActionID_WithParser:value:parameters:", &C::processBy_cardHeader_backgdActionID },
        { "processBy_cardHeader_cursorID_WithParser:value:parameters:", &C::processBy_cardHeader_cursorID },
        { "processBy_itemHeader_itemstatflags_WithParser:value:parameters:", &C::processBy_itemHeader_itemstatflags },
    };
}

// MARK: The stack header

void KXOldFormatDocument::processFirstParentAppearance_stackHeader(const KXOldFormatHandlerCall& call)
{
    // Card headers are matched to cards by position, so the count starts at zero and the stack is
    // emptied before makeCards fills it.
    currentCardIndex_ = 0;
    if (stack_) stack_->removeAllChildren();
    call.parser.setValuesBufferObject(plat::Value("clicking"), "~ActionType");
}

void KXOldFormatDocument::processBy_stackHeader_presMode(const KXOldFormatHandlerCall& call)
{
    // A mode of zero leaves the present one as it is.
    if (const uint16_t mode = u16Of(call.value)) presMode_ = mode;
}

void KXOldFormatDocument::processBy_stackHeader_presColor(const KXOldFormatHandlerCall& call)
{
    presColor_ = u16Of(call.value);
}

void KXOldFormatDocument::processBy_stackHeader_presFlags(const KXOldFormatHandlerCall& call)
{
    presFlags_ = u16Of(call.value);
}

void KXOldFormatDocument::processBy_stackHeader_password(const KXOldFormatHandlerCall& call)
{
    // The check for empty data also makes it possible to read the first byte further down.
    if (!stack_ || !call.value.isData() || call.value.asData().size() == 0) return;
    const plat::Data& data = call.value.asData();
    std::optional<std::string> text = stringForImportedData(data);
    if (!text) return;
    // A length byte ahead of the characters is dropped; text of another length is taken whole.
    if (characterCount(*text) == size_t(data.bytes()[0]) + 1) {
        // Once converted, the length byte may be a character of several bytes, so its continuation
        // bytes go with it. For the bytes 03 61 62 63 the text has 4 characters, which is 3 + 1,
        // and "abc" remains.
        size_t first = 1;
        while (first < text->size() && (uint8_t((*text)[first]) & 0xC0) == 0x80) ++first;
        text->erase(0, first);
    }
    // An empty password is not set.
    if (!text->empty()) stack_->setQuorPassword(*text);
}

// Opening the stack counts as arriving. Only the owner is entered here; the action record itself
// is parsed in post-correction, when the offsets of the resources are known. An ID of zero means
// no action.
void KXOldFormatDocument::processBy_stackHeader_openStkActionID(const KXOldFormatHandlerCall& call)
{
    if (const int64_t id = intOf(call.value))
        call.parser.setValuesBufferObject(plat::Value(stack_.get()), actionOwnerKey("arriving", "stack", id));
}

// Closing the stack counts as leaving, with the same key form and the same treatment of zero.
void KXOldFormatDocument::processBy_stackHeader_closeStkActionID(const KXOldFormatHandlerCall& call)
{
    if (const int64_t id = intOf(call.value))
        call.parser.setValuesBufferObject(plat::Value(stack_.get()), actionOwnerKey("leaving", "stack", id));
}

// The background action of the stack is filed as a click on the stack itself.
void KXOldFormatDocument::processBy_stackHeader_backgdActionID(const KXOldFormatHandlerCall& call)
{
    if (const int64_t id = intOf(call.value))
        call.parser.setValuesBufferObject(plat::Value(stack_.get()), actionOwnerKey("clicking", "stack", id));
}

void KXOldFormatDocument::processBy_stackHeader_cursorID(const KXOldFormatHandlerCall& call)
{
    // processPostCorrectionStackCursor makes this call again at the end of the import.
    setOldCursorForObject(stack_.get(), intOf(call.value), call.parser);
}

void KXOldFormatDocument::processBy_stackHeader_offsetToBlobs(const KXOldFormatHandlerCall& call)
{
    offsetToBlobs_ = uint32_t(intOf(call.value));
}

// The height sets off the making of all cards, so the card width and the number of cards must
// already be in the buffer when this field arrives.
void KXOldFormatDocument::processBy_stackHeader_cardHeight(const KXOldFormatHandlerCall& call)
{
    const double width = double(intOf(call.parser.valuesBufferObjectForKey("stackHeader.type.cardWidth")));
    makeCards(width, double(intOf(call.value)), call.parser.intForKey("stackHeader.type.numcards"));
}

// Makes the cards in file order and appends each at the end of the stack, since the card headers
// later find their cards by index. Each entry also remembers the card made for it, and cards
// naming a master are gathered behind the first card of their group.
void KXOldFormatDocument::makeCards(double width, double height, int32_t count)
{
    if (!stack_) return;
    stack_->setQuorCardSize(plat::Size { width, height });
    if (progressDialog_)
        progressDialog_->startOperationNameMinValueMaxValue(
            KXImportProgressDialog::importText("OldFileFormatImportCoverting"), 0, 1.0);
    // One card per card header the card pass met: a count the file's cards do not reach makes no
    // card that no header would fill.
    const int32_t made = std::min<int64_t>(count, int64_t(cards_.size()));
    // A count of zero or less makes no cards.
    for (int32_t i = 0; i < made; ++i) {
        // This card goes into the stack unless makeNewGroupCard supplies one in its place.
        plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
        if (!card) break;
        KXOldFormatCard* entry = cards_[size_t(i)].get();
        // A master of 0, or one whose ID is not among the cards met, leaves the card standing
        // alone.
        auto masterFound = cardsById_.find(entry->master());
        KXOldFormatCard* master
            = entry->master() != 0 && masterFound != cardsById_.end() ? masterFound->second.get() : nullptr;
        // If card 10 names no master and card 11 names 10, then 10 was added as a plain card. When
        // 11 is reached, 10 becomes the head and 11 a member behind it. The second test keeps the
        // head from being entered twice.
        if (master && master->recreatedCard() && !master->recreatedMasterCard()) {
            // The master was made before a card that names it: it heads its group from now on.
            master->setRecreatedMasterCard(master->recreatedCard());
            firstGroupCards_.push_back(plat::Ref<KXCard>(master->recreatedCard()));
        }
        if (!master) {
            entry->setRecreatedCard(card.get());
            stack_->addChild(card.get());
        } else if (KXCard* head = master->recreatedMasterCard()) {
            // The new member is looked for directly behind the head and then moved to the end to
            // keep file order. With A, B, C and the head A, the children become A, M, B, C and
            // then A, B, C, M.
            head->makeNewGroupCard();
            const size_t at = stack_->indexOfQuorChild(head);
            KXCard* member = at + 1 < stack_->children().size()
                ? plat::objectCast<KXCard>(stack_->children()[at + 1].get())
                : nullptr;
            if (member) {
                entry->setRecreatedCard(member);
                stack_->moveChildFromIndexToIndex(at + 1, stack_->children().size() - 1);
                // This mark makes post-correction pass over the card's own action records.
                member->setUserInfoForKey(plat::Value("YES"), "~SlaveCard");
            } else {
                // If nothing stands behind the head, the plain card made above takes the place, so
                // the number of cards still matches the headers.
                entry->setRecreatedCard(card.get());
                stack_->addChild(card.get());
            }
        } else {
            // The master is known but has no card yet, so the first card that names it becomes the
            // head, and later cards naming the same master join this one.
            entry->setRecreatedCard(card.get());
            master->setRecreatedMasterCard(card.get());
            firstGroupCards_.push_back(card);
            stack_->addChild(card.get());
        }
        // Making the cards fills the first half of the bar: with 10 cards the fifth brings it to
        // 0.25.
        if (progressDialog_) progressDialog_->setValue(0.5 * double(i + 1) / double(made));
    }
}

// MARK: Card headers

void KXOldFormatDocument::processFirstParentAppearance_cardHeader(const KXOldFormatHandlerCall& call)
{
    // The n-th card header belongs to the n-th child of the stack. The index moves on even when no
    // card is found, and "~Card" is then emptied so that the previous card does not receive the
    // fields of this header.
    KXCard* card = nullptr;
    if (stack_ && currentCardIndex_ >= 0 && size_t(currentCardIndex_) < stack_->children().size())
        card = plat::objectCast<KXCard>(stack_->children()[size_t(currentCardIndex_)].get());
    ++currentCardIndex_;
    call.parser.setValuesBufferObject(card ? plat::Value(card) : plat::Value(), "~Card");
}

void KXOldFormatDocument::processBy_cardHeader_ID(const KXOldFormatHandlerCall& call)
{
    KXCard* card = currentCard();
    if (!card) return;
    const int64_t id = intOf(call.value);
    // The number is kept twice: on the card itself, and in the buffer under a key such as
    // "~cardID_7", where links to card numbers look up their destination.
    card->setCardIdOldFileFormat(int32_t(id));
    call.parser.setValuesBufferObject(plat::Value(card), "~cardID_" + std::to_string(id));
}

void KXOldFormatDocument::processBy_cardHeader_master(const KXOldFormatHandlerCall& call)
{
    isMasterCardIdExists_ = u16Of(call.value) != 0;
}

void KXOldFormatDocument::processBy_cardHeader_flags(const KXOldFormatHandlerCall& call)
{
    KXCard* card = currentCard();
    // Only bit 0x80 counts, so 0x0081 marks the card. A clear bit leaves the mark as it is.
    if (card && (u16Of(call.value) & 0x80)) card->setMarkedCard(true);
}

void KXOldFormatDocument::processBy_cardHeader_cardName(const KXOldFormatHandlerCall& call)
{
    KXCard* card = currentCard();
    std::optional<std::string> name = textOf(call.value);
    // A missing or empty name leaves the title the card already has.
    if (card && name && !name->empty()) card->setQuorTitle(*name);
}

namespace {

// The card's ID is read back from the buffer, so the ID field must come before the action fields.
// Card 7 with action 12 is entered for arriving as "~arrivingActionObjectByID_7_12". Without a
// current card, or with an action ID of zero, nothing is entered.
void enterCardActionOwner(KXOldFormatDocument& document, const KXOldFormatHandlerCall& call, const char* kind)
{
    KXCard* card = document.currentCard();
    const int64_t id = intOf(call.value);
    if (!card || id == 0) return;
    const std::string owner = std::to_string(intOf(call.parser.valuesBufferObjectForKey("cardHeader.type.ID")));
    call.parser.setValuesBufferObject(plat::Value(card), actionOwnerKey(kind, owner, id));
}

} // namespace

void KXOldFormatDocument::processBy_cardHeader_openCdActionID(const KXOldFormatHandlerCall& call)
{
    // Opening a card is arriving at it, as with the stack.
    enterCardActionOwner(*this, call, "arriving");
}

void KXOldFormatDocument::processBy_cardHeader_closeCdActionID(const KXOldFormatHandlerCall& call)
{
    enterCardActionOwner(*this, call, "leaving");
}

void KXOldFormatDocument::processBy_cardHeader_backgdActionID(const KXOldFormatHandlerCall& call)
{
    enterCardActionOwner(*this, call, "clicking");
    KXCard* card = currentCard();
    // A second entry leaves out the card's ID, so the card can be found from the action ID alone.
    // Two cards sharing an action ID also share this key.
    if (const int64_t id = intOf(call.value); card && id != 0)
        call.parser.setValuesBufferObject(plat::Value(card), "~clickingActionObjectOnlyByID_" + std::to_string(id));
}

void KXOldFormatDocument::processBy_cardHeader_cursorID(const KXOldFormatHandlerCall& call)
{
    // The cursor number goes to the current card through the same call that serves the stack.
    setOldCursorForObject(currentCard(), intOf(call.value), call.parser);
}

// MARK: Item headers

void KXOldFormatDocument::processBy_itemHeader_itemstatflags(const KXOldFormatHandlerCall& call)
{
    const uint16_t flags = u16Of(call.value);
    // All three flags are set anew from every item header, so none carries over from the item
    // before. A value of 0x0018 means shared and locked but not hidden.
    isSharedItem_ = (flags & 0x10) != 0;
    isHiddenItem_ = (flags & 0x20) != 0;
    isLocked_ = (flags & 0x08) != 0;
}
