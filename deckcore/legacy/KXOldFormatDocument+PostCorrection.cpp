// What the recreation does once the whole file was read: the action records of the stack, the
// cards and the objects parsed for their owners, the hypertext links, links to card numbers, group
// objects, each concern's own completion, the stack's cursor, no-click and drop-off, and the
// transition durations of a stack that came from Windows.
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXNodeEnumerator.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"

#include <algorithm>
#include <cmath>

namespace {

// The longest transition a link to a card number gets.
constexpr double kPostCorrectionMaxTransitionDuration = 2.0;

// Empty pieces are kept, so the position of a piece stays fixed.
// "~arrivingActionObjectByID_stack_12" split at '_' gives "~arrivingActionObjectByID", "stack" and
// "12", and the callers below rely on the number being the third piece.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Takes an optional minus sign and digits; empty text, a lone "-" or another character gives
// nullopt. The limit of 18 characters keeps the running value inside int64_t, so the
// multiplication cannot overflow.
std::optional<int64_t> decimal(const std::string& text)
{
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

// An object without the user info interface gives an empty value, which isYes reads as no, so
// callers need no check of their own.
plat::Value postCorrectionUserInfo(plat::Object* object, const std::string& key)
{
    auto* container = plat::query<KXImportUserInfoContainer>(object);
    return container ? container->userInfoForKey(key) : plat::Value();
}

bool isYes(const plat::Value& value) { return value.isString() && value.asString() == "YES"; }

// The card an object stands on: itself, or the nearest card among its parents.
KXCard* cardOf(plat::Object* object)
{
    // The walk starts at the object itself, so a card yields itself; an object that is no node, or
    // has no card above it, yields null.
    for (KXNode* node = plat::objectCast<KXNode>(object); node; node = node->quorParent())
        if (auto* card = plat::objectCast<KXCard>(node)) return card;
    return nullptr;
}

} // namespace

void KXOldFormatDocument::processPostCorrection()
{
    // The flag is set before the steps run, so a second call does nothing, even one made while
    // they are still running.
    if (!parser_ || !stack_ || isPostCorrected_) return;
    isPostCorrected_ = true;
    processPostCorrectionActions();
    processPostCorrectionStackCursor();
    processPostCorrectionNoClickAndDropOff();
}

void KXOldFormatDocument::processPostCorrectionActions()
{
    KXOldFormatParser& parser = *parser_;
    if (progressDialog_) progressDialog_->finishCurrentOperation();
    // The keys are held in a vector of their own because the loops below enter new values in the
    // buffer while they walk it.
    const std::vector<std::string> keys = parser.valuesBufferKeys();
    const plat::Value& tree = parser.typesTree();

    // The action records, parsed for their owners and events.
    for (const std::string& key : keys) {
        // The event comes from the key's prefix. Keys such as "~clickingActionObjectOnlyByID_12"
        // match none of the three and are passed over.
        const char* kind = key.find("~leavingActionObjectByID_") != std::string::npos ? "leaving"
            : key.find("~arrivingActionObjectByID_") != std::string::npos             ? "arriving"
            : key.find("~clickingActionObjectByID_") != std::string::npos             ? "clicking"
                                                                                      : nullptr;
        if (!kind || parser.isStopped()) continue;
        parser.setValuesBufferObject(plat::Value(kind), "~ActionType");
        plat::Object* owner = parser.valuesBufferObjectForKey(key).asObject();
        if (!owner || !plat::query<KXActor>(owner)) continue;
        // A card that makeCards marked as a further member of a group gets no action records
        // parsed here.
        if (plat::objectCast<KXCard>(owner) && isYes(postCorrectionUserInfo(owner, "~SlaveCard"))) continue;
        parser.setValuesBufferObject(plat::Value(owner), "~ActionableObject");
        // For "~arrivingActionObjectByID_7_12" the third piece is 12, so the record's place is
        // looked up under "~actionOffsetByID_12", entered when the resource headers were read. A
        // key whose third piece is no number is skipped.
        const std::vector<std::string> parts = split(key, '_');
        const std::optional<int64_t> actionID = parts.size() > 2 ? decimal(parts[2]) : std::nullopt;
        if (!actionID) continue;
        const int32_t offset = parser.intForKey("~actionOffsetByID_" + std::to_string(*actionID));
        if (offset <= 0) continue;
        KXCard* card = plat::objectCast<KXCard>(owner);
        // For records owned by the stack itself, its first card serves as "~Card".
        if (!card && owner == stack_.get())
            card = stack_->children().empty() ? nullptr : plat::objectCast<KXCard>(stack_->children().front().get());
        if (!card) card = cardOf(owner);
        // Entered even when no card was found, so that the card of the previous key does not stay
        // in place for this record.
        parser.setValuesBufferObject(card ? plat::Value(card) : plat::Value(), "~Card");
        parser.setValuesBufferObject(plat::Value("YES"), "ButtonItems");
        // Parsing starts 68 past the recorded offset, so 1000 leads to 1068. The offset is widened
        // first, so the addition cannot overflow 32 bits.
        parser.valueForType(
            plat::Value("Item_kStkItmButton"), tree["Item_kStkItmButton"], plat::Value(), int64_t(offset) + 68);
    }

    // The hypertext links.
    parser.setValuesBufferObject(plat::Value("clicking"), "~ActionType");
    // Here the key's own value is the offset, so unlike the action records no second lookup by ID
    // is needed.
    for (const std::string& key : keys) {
        if (key.find("~hyperlinkOffsetByID_") == std::string::npos || parser.isStopped()) continue;
        const int32_t offset = parser.intForKey(key);
        if (offset <= 0) continue;
        parser.setValuesBufferObject(plat::Value("YES"), "ButtonItems");
        parser.valueForType(
            plat::Value("Blob_BT_HYPERLINK"), tree["Blob_BT_HYPERLINK"], plat::Value(), int64_t(offset) + 68);
    }
    // A stopped parser ends this method only: processPostCorrection still goes on to the stack
    // cursor, no-click and drop-off.
    if (parser.isStopped()) return;

    // Links to card numbers.
    parser.setValuesBufferObject(plat::Value("clicking"), "~ActionType");
    // The keys are fetched again because the parsing above may have entered values that the first
    // list does not hold.
    for (const std::string& key : parser.valuesBufferKeys()) {
        if (key.find("~goToNumberButtonID_") == std::string::npos) continue;
        const std::vector<std::string> parts = split(key, '_');
        if (parts.size() <= 2) continue;
        plat::Object* linking = parser.valuesBufferObjectForKey(key).asObject();
        if (!linking) continue;
        const std::optional<int64_t> number = decimal(parts[2]);
        // The card is found by the text of the number, under the same "~cardID_" keys that
        // processBy_cardHeader_ID enters. "~goToNumberButtonID_x_7" therefore looks for
        // "~cardID_7".
        KXCard* destination = parser.valuesBufferObjectForKey("~cardID_" + parts[2]).asObject<KXCard>();
        auto* openStack = postCorrectionUserInfo(linking, "KXOpenStackAction").asObject<KXOpenStackAction>();
        // With neither an open-stack action to replace nor a card of that number, there is nothing
        // to link to.
        if (!openStack && !destination) continue;

        plat::Ref<KXOtherCardAction> link = plat::make<KXOtherCardAction>();
        const int32_t type = parser.intForKey("~TransitionType");
        const std::vector<std::string>& names = transitionsNew();
        // A type outside the table falls back to "No Transition" instead of reading past its end.
        const std::string name = type >= 0 && size_t(type) < names.size() ? names[size_t(type)] : "No Transition";
        if (plat::Ref<KXTransition> transition = KXTransition::transitionWithName(name)) {
            const plat::Value& speed = parser.valuesBufferObjectForKey("~TransitionSpeed");
            const double duration = speed.isNumber() ? speed.asDouble() : 0;
            // A speed of 3.5 becomes 2.0 and a negative one 0; a value that is no number was
            // already taken as 0.
            transition->setDuration(std::clamp(duration, 0.0, kPostCorrectionMaxTransitionDuration));
            link->setTransition(transition.get());
            // Remembered so that postprocessButtonHeadersTransspeed can change the duration once
            // the origin of the stack is known.
            transitionsProcessedAsFromMac_.push_back(transition);
        }
        // A link into another stack carries the card number together with that stack's URL,
        // whereas a link inside this stack names its card by UID.
        if (openStack) {
            link->setCardIdOldFileFormat(int32_t(number.value_or(0)));
            link->setURL(openStack->URL().get());
            // A copy: the replacement takes the events off the open-stack action first.
            const KXActor::Events events = openStack->events();
            if (KXActor* actor = plat::query<KXActor>(linking))
                actor->replaceQuorActionWithActionForEvents(openStack, link.get(), events);
        } else {
            auto* attributes = plat::query<KXObjectAttributes>(destination);
            if (!attributes || !attributes->quorUID()) continue;
            link->setDestinationCardUID(attributes->quorUID());
            addQuorActionOneItem(link.get(), linking, parser);
        }
    }

    // Shared items of the cards heading a group become group objects.
    for (const plat::Ref<KXCard>& card : firstGroupCards_) {
        // The loop walks a copy of the child list, so it stays valid if makeGroupObject changes
        // the children of the card.
        for (const auto& child : KXNode::NodeArray(card->children())) {
            auto* attributes = plat::query<KXMutableCardObjectAttributes>(child.get());
            if (attributes && !attributes->isGroupObject()
                && isYes(postCorrectionUserInfo(child.get(), "~MasterObject")))
                attributes->makeGroupObject();
        }
    }

    postCorrectTextViews();
    // The owner of the last action record would otherwise stay in the buffer during the steps that
    // follow.
    parser.setValuesBufferObject(plat::Value(), "~ActionableObject");
    postCorrectPluginActions();
    // This comes after the link loop because it works on the transitions collected there.
    postprocessButtonHeadersTransspeed();
}

void KXOldFormatDocument::processPostCorrectionStackCursor()
{
    // The same call was made when the header field was read. It is repeated now that the whole
    // file, with its cursor resources, has been read.
    if (parser_) setOldCursorForObject(stack_.get(), parser_->intForKey("stackHeader.type.cursorID"), *parser_);
}

void KXOldFormatDocument::processPostCorrectionNoClickAndDropOff()
{
    for (const plat::Ref<KXNode>& each : stack_->quorDeepEnumerator().allObjects()) {
        KXNode* node = each.get();
        auto* attributes = plat::query<KXMutableCardObjectAttributes>(node);
        if (!attributes) continue;
        // Drop-off is tested first and wins: an object carrying both marks becomes drop-off only
        // and is not set to no-click here.
        if (isYes(postCorrectionUserInfo(node, "KXOldFormatDropOffKey")))
            attributes->setDropOffOnly(true);
        else if (isYes(postCorrectionUserInfo(node, "KXOldFormatNoClickKey")))
            attributes->setNoClick(true);
    }
}

void KXOldFormatDocument::postprocessButtonHeadersTransspeed()
{
    // Known once a button used the speed only Windows stacks have.
    if (!isImportedFromWindows()) return;
    for (const plat::Ref<KXTransition>& transition : transitionsProcessedAsFromMac_) {
        // The duration is read once and the tests exclude each other, so a transition moves one
        // step per pass: 2.0 becomes 1.25 and does not go on to 0.5.
        const double duration = transition->duration();
        // The tolerance of 0.1 takes in nearby values: 1.2 becomes 0.5, while 1.5 matches no case
        // and stays. A link held to 2.0 by the limit above ends at 1.25.
        if (std::fabs(duration - 1.25) <= 0.1)
            transition->setDuration(0.5);
        else if (std::fabs(duration - 2.0) <= 0.1)
            transition->setDuration(1.25);
        else if (std::fabs(duration - 3.0) <= 0.1)
            transition->setDuration(2.0);
    }
}

// The result runs parallel to the names, and a name without a button keeps an empty value at its
// place. For "A", "B", "A" and two buttons called "A", places 0 and 2 are filled in the order of
// the enumeration and place 1 stays empty.
plat::Array KXOldFormatDocument::buttonUIDsFromButtonNames(const std::vector<std::string>& names)
{
    if (names.empty() || !stack_) return {};
    plat::Array result(names.size(), plat::Value());
    std::vector<bool> open(names.size(), true);
    for (const plat::Ref<KXNode>& each : stack_->quorDeepEnumerator().allObjects()) {
        KXNode* node = each.get();
        if (!plat::query<KXButtonObjectAttributes>(node)) continue;
        auto* attributes = plat::query<KXObjectAttributes>(node);
        if (!attributes) continue;
        const std::string name = attributes->quorName();
        for (size_t i = 0; i < names.size(); ++i) {
            // A filled place is closed and the search ends there, so one button fills one place
            // and repeated names go to successive buttons.
            if (!open[i] || names[i] != name) continue;
            result[i] = plat::Value(attributes->quorUID());
            open[i] = false;
            break;
        }
    }
    return result;
}
