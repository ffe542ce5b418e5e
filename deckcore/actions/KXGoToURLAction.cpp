/*
 * Runs a link by delegating to one of two inner actions, one for web pages and one for mail.
 * currentAction_ is the selected one, while two further slots keep the page and the mail action,
 * so a switch of type loses neither. A new selection passes through replaceCurrentAction, which
 * moves ownership, and holdInnerAction, which moves the validity observation. Changes heard from a
 * held inner action are announced again with this action as their object. Running, XML export and
 * web export go through currentAction(), which makes a page action if nothing has been selected
 * yet.
 */
#include "deckcore/actions/KXGoToURLAction.h"

#include "deckcore/actions/KXActionRestrictions.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/actions/KXSendMailAction.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/runtime/Format.h"

#include <string_view>

namespace {

constexpr const char* kCurrentActionKey = "currentAction";
constexpr const char* kLinksAndMailDisabled = "KXOpenExternalLinksAndEMailDiasabled";
constexpr const char* kBookAuthorDocumentType = "KXiBooksAuthorDocumentType";

// One selector serves for adding and removing observers, and its text has to match the method name
// registered in configure, since the relay is found by that name.
const plat::Sel& innerValidationSelector()
{
    static const plat::Sel selector("KXGoToURLAction_innerValidationStatusChange:");
    return selector;
}

// "mailto" without the colon, as links have always been told apart.
bool isMailURLText(std::string_view text) { return text.substr(0, 6) == "mailto"; }

} // namespace

struct KXGoToURLActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXGoToURLAction;
        c.setFactory([]() -> plat::Object* { return new KXGoToURLAction(); });
        c.adopt(KXActionOwner::protocol());
        c.adopt(KXGoToURLActionAttributes::protocol());
        c.method("KXGoToURLAction_innerValidationStatusChange:", &A::KXGoToURLAction_innerValidationStatusChange);
        // Reading the key goes through currentAction(), so an action with nothing selected stores
        // a freshly made page action; the const_cast is there for that. On loading, a null value
        // is passed over silently, while a value of another kind is logged and leaves the
        // selection as it was.
        c.key<A>(
            kCurrentActionKey,
            [](const A& a) { return plat::Value(plat::Ref<KXAction>(const_cast<A&>(a).currentAction())); },
            [](A& a, const plat::Value& value) {
                if (auto* action = value.isObject() ? value.asObject<KXAction>() : nullptr)
                    a.setCurrentAction(action);
                else if (!value.isNull())
                    plat::log("KXGoToURLAction: stored \"currentAction\" is no action, left out");
            });
    }
};

QUOR_DEFINE_CLASS(KXGoToURLAction, "KXGoToURLAction", &KXGoToURLActionStoring::configure)

KXGoToURLAction::~KXGoToURLAction()
{
    // Inner actions are reference counted and may outlive this object, so both the observation and
    // the back pointer to the owner are cleared here. The current action is normally also in one
    // of the slots; the owner test makes its second visit in the loop do nothing, and leaves alone
    // an action that has since been given another owner.
    KXAttributeNotificationCenter::defaultCenter()->removeObserverSelector(this, innerValidationSelector());
    for (KXAction* inner : { currentAction_.get(), openWebPageAction_.get(), sendMailAction_.get() })
        if (inner && inner->owner() == this) inner->setOwner(nullptr);
}

plat::Ref<KXGoToURLAction> KXGoToURLAction::actionWithURL(KXURL* url)
{
    auto action = plat::make<KXGoToURLAction>();
    if (url) {
        // Selects directly instead of through setURLType, so building a new action records no "Set
        // URL Type" step. With a null URL nothing is selected here, and the page action appears on
        // the first call of currentAction().
        action->replaceCurrentAction(isMailURLText(url->absoluteString())
                ? static_cast<KXAction*>(action->sendMailAction())
                : action->openWebPageAction());
        action->setURLOfCurrentAction(url);
    }
    return action;
}

// MARK: The inner actions

void KXGoToURLAction::holdInnerAction(plat::Ref<KXAction>& slot, KXAction* action)
{
    // Holding the same action again must stop here, or it would be observed a second time and each
    // change relayed twice.
    if (slot.get() == action) return;
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    if (slot) {
        // The observation is tied to the object in the slot, so it has to be removed before the
        // slot is overwritten.
        center->removeObserverSelectorOfChangesOfAttributeOfObject(this, innerValidationSelector(),
            KXAllAttributeChanges, &KXActionValidationStatusAttribute::protocol(), slot.get());
        // An inner action let go of works for nobody any more.
        if (slot != currentAction_ && slot->owner() == this) slot->setOwner(nullptr);
    }
    slot = action;
    if (slot)
        center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(this, innerValidationSelector(),
            KXAllAttributeChanges, &KXActionValidationStatusAttribute::protocol(), slot.get(), 0);
}

KXOpenWebPageAction* KXGoToURLAction::openWebPageAction()
{
    if (!openWebPageAction_) {
        auto made = plat::make<KXOpenWebPageAction>();
        // The owner is set before the observation starts, so taking an owner cannot be relayed as
        // a change of this action.
        made->setOwner(this);
        holdInnerAction(openWebPageAction_, made.get());
    }
    return plat::objectCast<KXOpenWebPageAction>(openWebPageAction_.get());
}

KXSendMailAction* KXGoToURLAction::sendMailAction()
{
    if (!sendMailAction_) {
        auto made = plat::make<KXSendMailAction>();
        made->setOwner(this);
        holdInnerAction(sendMailAction_, made.get());
    }
    return plat::objectCast<KXSendMailAction>(sendMailAction_.get());
}

KXOpenWebPageActionAttributes* KXGoToURLAction::openWebPageActionAttributes()
{
    return plat::query<KXOpenWebPageActionAttributes>(openWebPageAction());
}

KXSendMailActionAttributes* KXGoToURLAction::sendMailActionAttributes()
{
    return plat::query<KXSendMailActionAttributes>(sendMailAction());
}

void KXGoToURLAction::KXGoToURLAction_innerValidationStatusChange(KXAttributeNotification* notification)
{
    // Change kind, protocols and user info pass through untouched; only the object is replaced, so
    // an observer of this action needs no knowledge of the inner ones.
    if (!notification) return;
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeSetOfObjectWithUserInfo(
        notification->attributeChange(), notification->attributeProtocolSet(), this, notification->userInfo());
}

// MARK: The current action

KXAction* KXGoToURLAction::currentAction()
{
    if (!currentAction_) replaceCurrentAction(openWebPageAction());
    return currentAction_.get();
}

void KXGoToURLAction::replaceCurrentAction(KXAction* action)
{
    if (action == currentAction_.get()) return;
    // The extra reference keeps the outgoing action alive until the method returns. It loses its
    // owner but stays in its slot, still observed, and gets its owner back below when it is
    // selected again.
    plat::Ref<KXAction> old = currentAction_;
    if (old && old->owner() == this) old->setOwner(nullptr);
    // Must come before holdInnerAction, which compares the slot's old content with currentAction_
    // to decide whether that action is let go. For an action already in its slot, holdInnerAction
    // returns at once.
    currentAction_ = action;
    if (!action) return;
    // An inner action that comes in from outside (a stored one, say) is held and observed like
    // one made here.
    if (action->conformsToProtocol(KXSendMailActionAttributes::protocol()))
        holdInnerAction(sendMailAction_, action);
    else if (action->conformsToProtocol(KXOpenWebPageActionAttributes::protocol()))
        holdInnerAction(openWebPageAction_, action);
    action->setOwner(this);
}

void KXGoToURLAction::setCurrentAction(KXAction* action)
{
    if (action == currentAction_.get()) return;
    // replaceCurrentAction changes the selection without telling anybody; the validity update
    // belongs to this entry, because the newly selected action may differ in validity from the
    // last one.
    replaceCurrentAction(action);
    updateActionValidationStatus();
}

int KXGoToURLAction::URLType() const
{
    // Reads the field and creates nothing: with no current action yet the cast gives null and the
    // answer is the page type.
    return plat::objectCast<KXSendMailAction>(currentAction_.get()) ? MailURLType : WebPageURLType;
}

void KXGoToURLAction::setURLType(int type)
{
    if (type != WebPageURLType && type != MailURLType) {
        plat::log("KXGoToURLAction: a URL type other than page (0) and mail (1) is ignored");
        return;
    }
    // On a new action URLType() is already 0, so asking for the page type ends here and leaves the
    // page action to be made later.
    if (type == URLType()) return;
    plat::Ref<KXGoToURLAction> keep(this);
    // The old type is captured before the change runs. Going from 0 to 1, the undo step calls
    // setURLType(0), which comes through this same method. The captured reference keeps the action
    // alive as long as the undo step exists.
    KXChangeActionSetting(
        this, "Set URL Type", [keep, old = URLType()] { keep->setURLType(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXGoToURLActionTypeAttribute::protocol() },
        [&] {
            replaceCurrentAction(type == MailURLType ? static_cast<KXAction*>(sendMailAction()) : openWebPageAction());
        });
}

void KXGoToURLAction::setURLOfCurrentAction(KXURL* url)
{
    if (auto* mutableURL = plat::query<KXMutableURLAttributes>(currentAction())) mutableURL->setURL(url);
}

plat::Object* KXGoToURLAction::quorObjectForAction(KXAction*) { return quorObject(); }

// MARK: Running

bool KXGoToURLAction::isValid() const
{
    // Until a current action is asked for, the page action is the one that would be.
    const KXAction* current = currentAction_ ? currentAction_.get() : openWebPageAction_.get();
    // Being const, this makes no inner action; with neither a current nor a page action the answer
    // is false.
    return current && current->isValid();
}

void KXGoToURLAction::startInContext(KXActionExecutionContext* context)
{
    // Holds this action through the run, as the inner action could drop the last outside reference
    // before notifyDidFinish is reached.
    plat::Ref<KXGoToURLAction> keep(this);
    if (!KXActionRestrictionState(kLinksAndMailDisabled)) {
        // The inner action posts its own finish as well; the queue waits for this one's.
        plat::Ref<KXAction> current(currentAction());
        current->startInContext(context);
    }
    notifyDidFinish();
}

// MARK: Storing, exchange and web export

std::vector<std::string> KXGoToURLAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXToDoAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { kCurrentActionKey });
    return keys;
}

KXXMLElement KXGoToURLAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXToDoAction::XMLElementRepresentationInContext(context);
    // currentAction() may have to create the page action, hence the const_cast. Without a URL the
    // attribute is still written, as an empty string.
    auto* current = plat::query<KXURLAttribute>(const_cast<KXGoToURLAction*>(this)->currentAction());
    KXURL* url = current ? current->URL() : nullptr;
    element.setAttribute("url", url ? url->absoluteString() : std::string());
    return element;
}

void KXGoToURLAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXToDoAction::importFromXMLElementRepresentationInContext(element, context);
    const std::string* text = element.attribute("url");
    plat::Ref<KXURL> url = KXURL::URLWithString(text ? *text : std::string());
    // The type has to be set before the URL, because the URL goes to whichever inner action is
    // current at that moment. In the other order a "mailto" link would land in the page action. A
    // missing attribute counts as empty text and selects the page type.
    setURLType(isMailURLText(url->absoluteString()) ? MailURLType : WebPageURLType);
    setURLOfCurrentAction(url.get());
}

bool KXGoToURLAction::canBeExportedToHTML5DocumentType(const std::string& documentType)
{
    return documentType != kBookAuthorDocumentType;
}

plat::Value KXGoToURLAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    return currentAction()->HTML5DictionaryRepresentationInContext(context);
}
