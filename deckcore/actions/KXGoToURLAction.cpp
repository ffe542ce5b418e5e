#include "deckcore/actions/KXGoToURLAction.h"

#include "deckcore/util/system/KXURL.h"
#include "platform/ui/URLOpener.h"

#include <utility>

namespace {

constexpr const char* kURLKey = "url";
constexpr const char* kCurrentActionKey = "currentAction";

} // namespace

QUOR_DEFINE_CLASS(KXOpenWebPageAction, "KXOpenWebPageAction", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXOpenWebPageAction(); });
    c.key<KXOpenWebPageAction>(
        kURLKey, [](const KXOpenWebPageAction& a) { return plat::Value(plat::Ref<KXURL>(a.URL())); },
        [](KXOpenWebPageAction& a, const plat::Value& value) {
            // A URL, or its text as older files may hold it; anything else is none.
            plat::Ref<KXURL> url(value.isObject() ? value.asObject<KXURL>() : nullptr);
            if (!url && value.isString()) url = KXURL::URLWithString(value.asString());
            a.setURL(url.get());
        });
})

QUOR_DEFINE_CLASS(KXGoToURLAction, "KXGoToURLAction", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXGoToURLAction(); });
    c.adopt(KXActionOwner::protocol());
    c.key<KXGoToURLAction>(
        kCurrentActionKey,
        [](const KXGoToURLAction& a) {
            return plat::Value(plat::Ref<KXAction>(const_cast<KXGoToURLAction&>(a).currentAction()));
        },
        [](KXGoToURLAction& a, const plat::Value& value) {
            if (auto* action = value.isObject() ? value.asObject<KXAction>() : nullptr) a.setCurrentAction(action);
        });
})

// MARK: Opening a web page

KXOpenWebPageAction::~KXOpenWebPageAction() = default;

void KXOpenWebPageAction::setURL(KXURL* url)
{
    if (url == URL_.get() || (url && URL_ && url->isEqual(URL_.get()))) return;
    URL_ = url;
    updateActionValidationStatus();
}

bool KXOpenWebPageAction::isValid() const { return URL_ && !URL_->absoluteString().empty(); }

void KXOpenWebPageAction::startInContext(KXActionExecutionContext*)
{
    plat::Ref<KXOpenWebPageAction> keep(this);
    // Refused addresses (anything but web and mail) open nothing; the action still ends.
    if (isValid()) plat::openURL(URL_->absoluteString());
    notifyDidFinish();
}

std::vector<std::string> KXOpenWebPageAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXToDoAction::keysForExtraStoringWithCodingContext(context);
    if (URL_) extraAppendKeys(keys, { kURLKey });
    return keys;
}

std::vector<std::string> KXOpenWebPageAction::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    return { extraKeyForCollection("events"), kURLKey };
}

// MARK: Going to a URL

KXGoToURLAction::~KXGoToURLAction()
{
    if (currentAction_ && currentAction_->owner() == this) currentAction_->setOwner(nullptr);
}

KXAction* KXGoToURLAction::currentAction()
{
    if (!currentAction_) setCurrentAction(plat::make<KXOpenWebPageAction>().get());
    return currentAction_.get();
}

KXOpenWebPageAction* KXGoToURLAction::openWebPageAction()
{
    return plat::objectCast<KXOpenWebPageAction>(currentAction());
}

void KXGoToURLAction::setCurrentAction(KXAction* action)
{
    if (action == currentAction_.get()) return;
    if (currentAction_ && currentAction_->owner() == this) currentAction_->setOwner(nullptr);
    currentAction_ = action;
    if (currentAction_) currentAction_->setOwner(this);
    updateActionValidationStatus();
}

bool KXGoToURLAction::isValid() const { return currentAction_ && currentAction_->isValid(); }

void KXGoToURLAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXGoToURLAction> keep(this);
    // The opening actions finish inside their start; whatever the current action is, this one
    // ends with its start.
    if (plat::Ref<KXAction> current = currentAction_; current && current->isValid()) current->startInContext(context);
    notifyDidFinish();
}

plat::Object* KXGoToURLAction::quorObjectForAction(KXAction*) { return quorObject(); }

std::vector<std::string> KXGoToURLAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXToDoAction::keysForExtraStoringWithCodingContext(context);
    if (currentAction_) extraAppendKeys(keys, { kCurrentActionKey });
    return keys;
}

std::vector<std::string> KXGoToURLAction::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    return { extraKeyForCollection("events"), kCurrentActionKey };
}
