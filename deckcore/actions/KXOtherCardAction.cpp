// The other-card action: a card by UID (or by its old-format card id) in this stack or in the
// stack a URL names, downloaded first when the URL is remote. The shared steps are in
// KXOpenStackAction.cpp.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Document.h"

#include <filesystem>

// Leads to one particular card, named by UID or by an old-format number, in this stack or in a
// linked one. The link, its download and the missing-stack alert sit in link_, so a start goes
// through updateURL(), the download and the check before the base class takes over.
// createNavigationOperation() chooses between UID and number by the kind of file linked to. The
// web export works differently: it needs the destination stack itself, read if necessary, to turn
// the UID into a card index.
QUOR_DEFINE_CLASS(KXOtherCardAction, "KXOtherCardAction", [](plat::Class& c) {
    c.adopt(KXActionCopySupport::protocol());
    c.property("URL", &KXOtherCardAction::storedURL, &KXOtherCardAction::setURL);
    c.property("destinationCardUID", &KXOtherCardAction::destinationCardUID, &KXOtherCardAction::setDestinationCardUID);
    c.property(
        "cardIdOldFileFormat", &KXOtherCardAction::cardIdOldFileFormat, &KXOtherCardAction::setCardIdOldFileFormat);
})

namespace {

// The file of a document as the model sees it (empty for one never saved).
std::string documentPathOf(KXStackDocument* document)
{
    // A null document passes through the cast as null and so gives an empty path too.
    auto* owner = dynamic_cast<plat::Document*>(document);
    return owner ? owner->filePath() : std::string();
}

} // namespace

KXOtherCardAction::KXOtherCardAction()
    : link_(this)
{
    link_.setURL = [this](KXURL* url) { setURL(url); };
    // Used after the user has located the stack: goes straight to the base class, without
    // repeating the check or preparing the navigator.
    link_.restart = [this](KXActionExecutionContext* context) { KXChangeCardAction::startInContext(context); };
}

// Gives up a downloaded copy even if the action goes away without finish().
KXOtherCardAction::~KXOtherCardAction() { link_.cleanupDownloadedFile(); }

// Returns early for an equal link, so neither undo nor observers see a change that is none. The
// two notices have to enclose the assignment.
void KXOtherCardAction::setURL(KXURL* url)
{
    if (url == link_.URL_.get() || (url && link_.URL_ && url->isEqual(link_.URL_.get()))) return;
    if (plat::UndoManager* undo = undoManager()) undo->registerUndo(this, [this, old = URL()] { setURL(old.get()); });
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(1, &KXActionValidationStatusAttribute::protocol(), this);
    link_.URL_ = url;
    center->notifyChangeOfAttributeOfObjectWithUserInfo(2, &KXActionValidationStatusAttribute::protocol(), this);
}

// Switches an old-format link to the converted file beside it. It uses the setter, so the change
// is announced and can be undone.
void KXOtherCardAction::updateURL()
{
    if (plat::Ref<KXURL> updated = link_.updatedURL()) setURL(updated.get());
}

void KXOtherCardAction::setDestinationCardUID(KXUID* uid)
{
    // The pointer comparison also settles the case where both are null.
    if (uid == destinationCardUID_.get() || KXSameUID(uid, destinationCardUID_.get())) return;
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Set Destination Card"));
        // The step holds the old UID and runs this setter again, which registers the way back for
        // redo.
        undo->registerUndo(this, [this, old = destinationCardUID_] { setDestinationCardUID(old.get()); });
    }
    auto* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(1, &KXActionValidationStatusAttribute::protocol(), this);
    destinationCardUID_ = uid;
    center->notifyChangeOfAttributeOfObjectWithUserInfo(2, &KXActionValidationStatusAttribute::protocol(), this);
}

std::vector<plat::Ref<KXUID>> KXOtherCardAction::unrefreshingUIDs()
{
    // An unset destination gives an empty list and not a list with a null entry.
    if (!destinationCardUID_) return {};
    return { destinationCardUID_ };
}

// Both 0 and NoCardId stand for no old-format number here, as they do in
// createNavigationOperation().
bool KXOtherCardAction::hasLinkToOFFStack() const
{
    return link_.URL_ && cardIdOldFileFormat_ != 0 && cardIdOldFileFormat_ != NoCardId;
}

// Looks only in the action's own document, and is false without a document, a stack or a UID. A
// card in a linked stack is not found this way.
bool KXOtherCardAction::canGoToDestinationCardInStack() const
{
    KXAction* self = const_cast<KXOtherCardAction*>(this);
    KXStackDocument* document = self->document();
    KXStack* stack = document ? document->existingStack() : nullptr;
    return stack && destinationCardUID_ && stack->childWithUID(destinationCardUID_.get());
}

// A link is enough by itself; whether the linked stack holds the card is not looked up.
bool KXOtherCardAction::canGoToQuorDestinationCard() { return canGoToDestinationCardInStack() || link_.URL_; }

bool KXOtherCardAction::canRunInContext(KXActionExecutionContext* context)
{
    return KXChangeCardAction::canRunInContext(context) && isInOwnStack(context);
}

bool KXOtherCardAction::isValid() const
{
    if (!destinationCardUID_ && cardIdOldFileFormat_ == NoCardId) return false;
    // Without a link the card must be in this stack. With one only the stack's reachability is
    // tested, by a blocking request if it is remote, and not the presence of the card.
    if (!link_.URL_) return canGoToDestinationCardInStack();
    return KXStackLinkSupport::isReachableStackURL(URL().get());
}

void KXOtherCardAction::startInContext(KXActionExecutionContext* context)
{
    if (!canBeStopped()) return;
    // Done first, so that the download decision and createNavigationOperation() see the converted
    // file.
    updateURL();
    plat::Ref<KXOtherCardAction> keep(this);
    plat::Ref<KXActionExecutionContext> held(context);
    link_.downloadIfNeededThen(this, [keep, held] { keep->continueStartInContext(held.get()); });
}

void KXOtherCardAction::continueStartInContext(KXActionExecutionContext* context)
{
    if (!link_.checkStackOrShowAlert(context)) return;
    plat::Ref<KXURL> url = URL();
    // Only leaving the running stack needs the preparation. No link, or a file link whose path
    // matches the context's document, skips it.
    if (url && (!url->isFileURL() || url->path() != context->documentURL()))
        if (KXActionNavigator* navigator = context->navigationController())
            navigator->prepareForUserInitiatedNavigationOperation();
    KXChangeCardAction::startInContext(context);
}

void KXOtherCardAction::finish()
{
    // The copy goes before the base class finishes; effectiveURL() does not offer it after that.
    link_.cleanupDownloadedFile();
    KXChangeCardAction::finish();
}

plat::Ref<KXNavigationOperation> KXOtherCardAction::createNavigationOperation()
{
    plat::Ref<KXURL> url = URL();
    const std::string address = url ? url->absoluteString() : std::string();
    // The extension decides which name of the card can be used. With both set, /a/talk.stack is
    // entered by UID and /a/talk.stk by the old number. No link means this stack and counts as the
    // new format.
    const bool stackFile
        = !url || std::filesystem::path(url->isFileURL() ? url->path() : address).extension() == ".stack";
    if (destinationCardUID_ && stackFile)
        return KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(
            address, destinationCardUID_.get(), transition());
    // Also reached by a link to a new-format file when no UID is set.
    if (cardIdOldFileFormat_ != 0 && cardIdOldFileFormat_ != NoCardId)
        return KXNavigationOperation::initWithDestinationStackURLDestinationCardIdOldFileFormatTransition(
            address, cardIdOldFileFormat_, transition());
    // Null means no usable card name, for example an old-format file with only a UID, so a caller
    // has to be ready for it.
    return nullptr;
}

std::vector<std::string> KXOtherCardAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXChangeCardAction::keysForExtraStoringWithCodingContext(context);
    keys.insert(keys.end(), { "destinationCardUID", "URL", "cardIdOldFileFormat" });
    return keys;
}

bool KXOtherCardAction::setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    if (key == "_cardIdOldFileFormat") {
        // A value that is no number is dropped, yet the key still counts as handled, so the base
        // class is not asked about it.
        if (value.isNumber()) setCardIdOldFileFormat(int32_t(value.asInt()));
        return true;
    }
    return KXChangeCardAction::setExtraValueForUndefinedKey(value, key);
}

// MARK: Exchange XML and web export

KXXMLElement KXOtherCardAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXChangeCardAction::XMLElementRepresentationInContext(context);
    // Written even without a destination, then as empty text.
    element.setAttribute("destinationCardId", destinationCardUID_ ? destinationCardUID_->stringValue() : std::string());
    // Only file links are written, which matches importedStackURL(): it would refuse a remote one
    // on the way back.
    if (plat::Ref<KXURL> url = URL(); url && url->isFileURL()) link_.addStackURLElement(element);
    return element;
}

void KXOtherCardAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXChangeCardAction::importFromXMLElementRepresentationInContext(element, context);
    if (const std::string* card = element.attribute("destinationCardId"))
        if (plat::Ref<KXUID> uid = KXUID::UIDWithString(*card)) setDestinationCardUID(uid.get());
    if (plat::Ref<KXURL> url = KXStackLinkSupport::importedStackURL(element)) setURL(url.get());
}

// Finds the stack whose cards the export has to count. Null means that it could not be had, and
// the caller then exports no link.
plat::Ref<KXStack> KXOtherCardAction::destinationStackForContext(plat::Object* context)
{
    auto* web = plat::query<KXHTML5ExportContext>(context);
    KXActionPlayer* player = KXInstalledActionPlayer();
    KXStackDocument* exported = web && player ? player->stackDocumentOfDocument(web->document()) : nullptr;
    if (!exported) return nullptr;
    plat::Ref<KXURL> url = URL();
    const std::string exportedPath = exported->existingStack() ? documentPathOf(exported) : std::string();
    // No link, or a link to the exported file itself, uses the stack already in memory instead of
    // reading the file again.
    if (!url || (url->isFileURL() && url->path() == exportedPath)) return plat::Ref<KXStack>(exported->stack());
    bool cancelled = false;
    // A remote stack is not read here, so it gives null.
    plat::Ref<KXStack> read = url->isFileURL() ? player->readStackAtURL(url->absoluteString(), &cancelled) : nullptr;
    // A cancelled read stops the whole export; a read that merely fails costs only this one link.
    if (!read && cancelled) web->setShouldTerminateExport(true);
    return read;
}

plat::Value KXOtherCardAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value base = changeCardHTML5Dictionary(context);
    auto* web = plat::query<KXHTML5ExportContext>(context);
    if (!base.isDictionary() || !web) return {};
    plat::Ref<KXStack> destination = destinationStackForContext(context);
    if (!destination) return {};
    plat::Dictionary representation = base.asDictionary();
    // Index 0, the first card, remains when there is no UID or the stack does not hold the card.
    size_t index = 0;
    if (KXNode* card = destinationCardUID_ ? destination->childWithUID(destinationCardUID_.get()) : nullptr) {
        const size_t found = destination->indexOfQuorChild(card);
        // The range test keeps an index that names no card out of the export.
        if (found < destination->quorCount()) index = found;
    }
    // The link names the stored stack, or else the stack the destination was read from.
    plat::Ref<KXURL> url = URL();
    std::string link = url ? url->absoluteString() : std::string();
    KXActionPlayer* player = KXInstalledActionPlayer();
    KXStackDocument* exported = player ? player->stackDocumentOfDocument(web->document()) : nullptr;
    const std::string exportedPath = exported ? documentPathOf(exported) : std::string();
    // The test for an empty link comes first because url may be null in that case.
    const bool sameStack = link.empty() || (url->isFileURL() && url->path() == exportedPath);
    std::string name = link.empty() ? std::string() : web->nameForLinkedStackURL(link);
    if (!name.empty())
        representation.set("destinationStack", name + "/stack.json");
    else if (!sameStack) {
        // A link into a stack that is not in the export and may not be added is left out entirely.
        if (!web->shouldAddLinkedStacks()) return {};
        web->addLinkedStackURL(link);
        // The name is asked for again, as the stack had none before it was added.
        representation.set("destinationStack", web->nameForLinkedStackURL(link) + "/stack.json");
    }
    // Here "goto" is the card's index from 0 as text, so the third card gives "2"; the stack's
    // name goes into "destinationStack", which is absent when the card is in the exported stack
    // and that stack has no name of its own there.
    representation.set("goto", plat::format("%u", { uint32_t(index) }));
    representation.set("type", std::string("KXGoToSpecificCardAction"));
    return plat::Value(std::move(representation));
}
