/*
 * Opens a web address through the desktop, and stores and exports that address with a flag for
 * bringing the browser to the front. Starting is a single step: the address is handed over, a
 * failure shows a modal alert, and the action reports its end either way. The setters route their
 * change through KXChangeActionSetting together with the undo step and the attributes concerned,
 * while reading a stored action assigns the fields directly and leaves no undo step.
 */
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/runtime/Format.h"
#include "platform/ui/URLOpener.h"

namespace {

constexpr const char* kURLKey = "URL";
constexpr const char* kLaunchInForegroundKey = "launchInForeground";
// What a build of this action before its stored form settled wrote: the URL's text.
constexpr const char* kEarlierURLKey = "url";
constexpr const char* kBookAuthorDocumentType = "KXiBooksAuthorDocumentType";

// Accepts a URL object or its text. Null passes silently and other kinds are logged; both give
// null, which the readers below take as a reason to keep what they have.
plat::Ref<KXURL> storedURL(const plat::Value& value)
{
    if (auto* url = value.asObject<KXURL>()) return plat::Ref<KXURL>(url);
    if (value.isString()) return KXURL::URLWithString(value.asString());
    if (!value.isNull()) plat::log("KXOpenWebPageAction: stored URL is no URL, left out");
    return nullptr;
}

} // namespace

struct KXOpenWebPageActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXOpenWebPageAction;
        c.setFactory([]() -> plat::Object* { return new KXOpenWebPageAction(); });
        c.adopt(KXOpenWebPageActionAttributes::protocol());
        c.key<A>(
            kURLKey, [](const A& a) { return a.URL_ ? plat::Value(a.URL_.get()) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                if (plat::Ref<KXURL> url = storedURL(value)) a.URL_ = url;
            });
        // Read but not written: the getter yields null. The reader fills only an empty URL_, while
        // the current key overwrites, so the current key wins in whichever order the two arrive.
        c.key<A>(
            kEarlierURLKey, [](const A&) { return plat::Value(); },
            [](A& a, const plat::Value& value) {
                if (plat::Ref<KXURL> url = storedURL(value); url && !a.URL_) a.URL_ = url;
            });
        c.key<A>(
            kLaunchInForegroundKey, [](const A& a) { return plat::Value(a.launchInForeground_); },
            [](A& a, const plat::Value& value) {
                // A number is accepted as a flag too; a value of another kind leaves the flag as
                // it was.
                if (value.kind() == plat::Value::Kind::Bool || value.isNumber())
                    a.launchInForeground_ = value.asBool();
                else
                    plat::log("KXOpenWebPageAction: stored \"launchInForeground\" is no flag, left out");
            });
    }
};

QUOR_DEFINE_CLASS(KXOpenWebPageAction, "KXOpenWebPageAction", &KXOpenWebPageActionStoring::configure)

KXOpenWebPageAction::~KXOpenWebPageAction() = default;

void KXOpenWebPageAction::setURL(KXURL* url)
{
    if (url == URL_.get() || (url && URL_ && url->isEqual(URL_.get()))) return;
    plat::Ref<KXOpenWebPageAction> keep(this);
    // The assignment captures by reference, so it has to run before this call returns. The undo
    // step outlives the call and therefore holds the action and the old URL itself.
    KXChangeActionSetting(
        this, "Change URL", [keep, old = URL_] { keep->setURL(old.get()); },
        { &KXActionValidationStatusAttribute::protocol(), &KXURLAttribute::protocol() }, [&] { URL_ = url; });
}

void KXOpenWebPageAction::setLaunchInForeground(bool flag)
{
    if (flag == launchInForeground_) return;
    plat::Ref<KXOpenWebPageAction> keep(this);
    // Names only the foreground attribute, since isValid() does not depend on the flag.
    KXChangeActionSetting(
        this, "Launch Browser In Foreground", [keep, old = launchInForeground_] { keep->setLaunchInForeground(old); },
        { &KXOpenWebPageInForegroundAttribute::protocol() }, [&] { launchInForeground_ = flag; });
}

// Looks only at whether there is text; unlike the stack links, it sends no request.
bool KXOpenWebPageAction::isValid() const { return URL_ && !URL_->absoluteString().empty(); }

void KXOpenWebPageAction::startInContext(KXActionExecutionContext*)
{
    plat::Ref<KXOpenWebPageAction> keep(this);
    // The browser is the one the desktop names for the address; which window comes to the front
    // is the desktop's decision.
    if (!isValid() || !plat::openURL(URL_->absoluteString())) {
        auto alert = plat::make<KXAlert>();
        alert->setMessageText(KXAlertsText("KXCannotOpenWebPageMessageText"));
        alert->setInformativeText(KXAlertsText("KXCannotOpenWebPageInformativeText"));
        // Blocks until the user closes the alert, so the end of the action is reported after that.
        alert->runModal();
    }
    // Reached after a failure as well, because nothing else here would end the action. The loading
    // of the page is not waited for.
    notifyDidFinish();
}

std::vector<std::string> KXOpenWebPageAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXToDoAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { extraKeyForMultiRepresentations(kURLKey), kLaunchInForegroundKey });
    return keys;
}

bool KXOpenWebPageAction::canBeExportedToHTML5DocumentType(const std::string& documentType)
{
    return documentType != kBookAuthorDocumentType;
}

plat::Value KXOpenWebPageAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXToDoAction::HTML5DictionaryRepresentationInContext(context);
    // Without a dictionary there is nothing to add the link to, so the base result is passed on
    // unchanged.
    if (!representation.isDictionary()) return representation;
    plat::Dictionary& dictionary = representation.mutableDictionary();
    dictionary.set("href", URL_->absoluteString());
    // Written as the text "1" or "0", not as a boolean.
    dictionary.set("inForeground", launchInForeground_ ? "1" : "0");
    return representation;
}
