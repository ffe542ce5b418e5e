/*
 * Holds three actions that do their work within startInContext and announce their end before it
 * returns. Running a script comes down to presenting an error, quitting hands over to the context,
 * and quitting another application goes through quitApplicationNamed, whose outcome does not
 * change how the run ends. Their settings share one pattern: a stored key reads the field directly
 * and writes through the setter, and the setter ignores equal values and otherwise leaves undo and
 * announcements to KXChangeActionSetting.
 */
#include "deckcore/library/KXQuitActions.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/Applications.h"
#include "platform/ipc/DesktopServices.h"
#include "platform/runtime/Format.h"

#include <optional>

QUOR_DEFINE_PROTOCOL(
    KXUseCustomAppleScriptSourceAttribute, "KXUseCustomAppleScriptSourceAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXAppleScriptURLAttribute, "KXAppleScriptURLAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXAppleScriptSourceAttribute, "KXAppleScriptSourceAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXRunAppleScriptActionAttributes, "KXRunAppleScriptActionAttributes",
    &KXUseCustomAppleScriptSourceAttribute::protocol(), &KXAppleScriptURLAttribute::protocol(),
    &KXAppleScriptSourceAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXApplicationToQuitAttribute, "KXApplicationToQuitAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXQuitAnotherApplicationActionAttributes, "KXQuitAnotherApplicationActionAttributes",
    &KXApplicationToQuitAttribute::protocol())

namespace {

// A stored flag: a boolean, a number, or a text of one ("1", "YES"); nothing for other values.
std::optional<bool> quitActionsStoredFlag(const plat::Value& value, const char* what)
{
    // The number test stands beside the boolean one because a flag may have been stored as a
    // number such as 0 or 1.
    if (value.kind() == plat::Value::Kind::Bool || value.isNumber()) return value.asBool();
    if (value.isString()) return quorBoolValue(value.asString());
    plat::logFormat("%@ is no flag: left as it is.", { plat::Value(what) });
    return std::nullopt;
}

// A stored text; nothing (with a line saying so) for anything else.
std::optional<std::string> storedText(const plat::Value& value, const char* what)
{
    // Numbers are not turned into text here: a stored 12 is logged and the setting keeps its
    // value.
    if (value.isString()) return value.asString();
    plat::logFormat("%@ is no text: left as it is.", { plat::Value(what) });
    return std::nullopt;
}

// At most this much of outside text goes into a log line.
std::string forLog(const std::string& text) { return plat::Value(text.substr(0, 80)).description(); }

} // namespace

// MARK: Run AppleScript

struct KXRunAppleScriptActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXRunAppleScriptAction;
        c.adopt(KXRunAppleScriptActionAttributes::protocol());
        c.key<A>(
            "useCustomAppleScriptSource", [](const A& a) { return plat::Value(a.useCustomAppleScriptSource_); },
            [](A& a, const plat::Value& value) {
                // Null is passed over before the flag reader sees it, so a key without a value
                // does not produce a log line.
                if (value.isNull()) return;
                if (std::optional<bool> flag
                    = quitActionsStoredFlag(value, "A run-AppleScript action's useCustomAppleScriptSource"))
                    a.setUseCustomAppleScriptSource(*flag);
            });
        c.key<A>(
            "appleScriptURL",
            [](const A& a) { return a.appleScriptURL_ ? plat::Value(a.appleScriptURL_.get()) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                // A URL object is taken as it is and a text is made into a URL first; both then go
                // through the setter. Null changes nothing and is not logged, other kinds are
                // logged and dropped.
                if (auto* url = value.asObject<KXURL>())
                    a.setAppleScriptURL(url);
                else if (value.isString())
                    a.setAppleScriptURL(KXURL::URLWithString(value.asString()).get());
                else if (!value.isNull())
                    plat::log("A run-AppleScript action's appleScriptURL is no URL: left out.");
            });
        c.key<A>(
            "appleScriptSource", [](const A& a) { return plat::Value(a.appleScriptSource_); },
            [](A& a, const plat::Value& value) {
                if (value.isNull()) return;
                if (std::optional<std::string> text = storedText(value, "A run-AppleScript action's appleScriptSource"))
                    a.setAppleScriptSource(*text);
            });
    }
};

QUOR_DEFINE_CLASS(KXRunAppleScriptAction, "KXRunAppleScriptAction", &KXRunAppleScriptActionStoring::configure)

void KXRunAppleScriptAction::setUseCustomAppleScriptSource(bool flag)
{
    // Without this test, setting the same value again would leave an undo step that changes
    // nothing.
    if (flag == useCustomAppleScriptSource_) return;
    plat::Ref<KXRunAppleScriptAction> keep(this);
    // The undo closure owns a reference to the action and a copy of the old value, taken before
    // the change, so it can run long after this call. The last closure captures by reference and
    // is valid only during the call.
    KXChangeActionSetting(
        this, "Set Use AppleScript Source",
        [keep, old = useCustomAppleScriptSource_] { keep->setUseCustomAppleScriptSource(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXUseCustomAppleScriptSourceAttribute::protocol() },
        [&] { useCustomAppleScriptSource_ = flag; });
}

void KXRunAppleScriptAction::setAppleScriptURL(KXURL* url)
{
    // The pointer test covers the same object and the case of both being null. isEqual is reached
    // only when both exist, so two separate objects for the same address also count as unchanged.
    if (url == appleScriptURL_.get() || (url && appleScriptURL_ && url->isEqual(appleScriptURL_.get()))) return;
    plat::Ref<KXRunAppleScriptAction> keep(this);
    // The old URL is captured as an owning reference, which keeps it alive for undo after the
    // field has let go of it.
    KXChangeActionSetting(
        this, "Set AppleScript File", [keep, old = appleScriptURL_] { keep->setAppleScriptURL(old.get()); },
        { &KXActionValidationStatusAttribute::protocol(), &KXAppleScriptURLAttribute::protocol() },
        [&] { appleScriptURL_ = url; });
}

void KXRunAppleScriptAction::setAppleScriptSource(const std::string& source)
{
    // The comparison is exact, so a change of white space alone is a change and gets its own undo
    // step.
    if (source == appleScriptSource_) return;
    plat::Ref<KXRunAppleScriptAction> keep(this);
    KXChangeActionSetting(
        this, "Set AppleScript Source", [keep, old = appleScriptSource_] { keep->setAppleScriptSource(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXAppleScriptSourceAttribute::protocol() },
        [&] { appleScriptSource_ = source; });
}

bool KXRunAppleScriptAction::isValid() const
{
    // Only the source chosen by the flag counts. With the flag set and an empty text the action is
    // invalid even if a URL is present, and the other way round.
    if (useCustomAppleScriptSource_) return !appleScriptSource_.empty();
    return appleScriptURL_ && !appleScriptURL_->absoluteString().empty();
}

void KXRunAppleScriptAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXRunAppleScriptAction> keep(this);
    // There is no AppleScript here: the script neither loads nor runs, which is the failure every
    // run reports. What the script says is not looked at.
    plat::log("A run-AppleScript action cannot run: this system has no AppleScript.");
    plat::Ref<KXError> error = KXError::appleScriptErrorWithDictionary({});
    // The error goes through the running context where there is one. Without a context it is
    // presented directly, so the failure is still shown.
    if (context)
        context->presentQuorError(error.get());
    else
        KXPresentError(error.get());
    // The end is announced after a failure too; a queue waiting for this action would otherwise
    // stop here.
    notifyDidFinish();
}

std::vector<std::string> KXRunAppleScriptAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // The URL's key is wrapped by extraKeyForMultiRepresentations, unlike the two plain keys. The
    // names inside must match those registered in configure.
    extraAppendKeys(
        keys, { "useCustomAppleScriptSource", extraKeyForMultiRepresentations("appleScriptURL"), "appleScriptSource" });
    return keys;
}

// MARK: Quit

QUOR_DEFINE_CLASS(KXQuitAction, "KXQuitAction")

void KXQuitAction::startInContext(KXActionExecutionContext* context)
{
    // Closing the player can release the stack that owns this action, so the reference must
    // outlive closePlayer for the announcement below to be made on a live object.
    plat::Ref<KXQuitAction> keep(this);
    // The document runs the card's leave actions, then closes.
    if (context) context->closePlayer();
    // Reached with or without a context: a run that had nothing to close still ends.
    notifyDidFinish();
}

// MARK: Quit another application

struct KXQuitAnotherApplicationActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXQuitAnotherApplicationAction;
        c.adopt(KXQuitAnotherApplicationActionAttributes::protocol());
        c.key<A>(
            "applicationToQuit", [](const A& a) { return plat::Value(a.applicationToQuit_); },
            [](A& a, const plat::Value& value) {
                // As with the script settings, a null value is passed over without a log line and
                // the present name stays.
                if (value.isNull()) return;
                if (std::optional<std::string> name
                    = storedText(value, "A quit-another-application action's applicationToQuit"))
                    a.setApplicationToQuit(*name);
            });
    }
};

QUOR_DEFINE_CLASS(
    KXQuitAnotherApplicationAction, "KXQuitAnotherApplicationAction", &KXQuitAnotherApplicationActionStoring::configure)

void KXQuitAnotherApplicationAction::setApplicationToQuit(const std::string& name)
{
    // An equal name leaves no undo step and announces nothing; the comparison respects letter
    // case.
    if (name == applicationToQuit_) return;
    plat::Ref<KXQuitAnotherApplicationAction> keep(this);
    KXChangeActionSetting(
        this, "Set Application To Quit", [keep, old = applicationToQuit_] { keep->setApplicationToQuit(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXApplicationToQuitAttribute::protocol() },
        [&] { applicationToQuit_ = name; });
}

// Narrows down in three steps and returns at the first that fails: a name must be given, it must
// match an installed application, and that application must take the request. Asked means the
// request went out, not that the application has closed.
KXQuitAnotherApplicationAction::Outcome KXQuitAnotherApplicationAction::quitApplicationNamed(const std::string& name)
{
    if (name.empty()) return Outcome::NoName;
    // The name is looked up among the installed applications as data: it never becomes part of
    // a script, a command line or a bus address.
    std::optional<plat::ApplicationInfo> application = plat::findApplicationNamed(name);
    if (!application) {
        // The name comes from the stack, so it is shortened for the log: of a name of 200 bytes,
        // the first 80 appear. The lookup above used the full name.
        plat::logFormat("No application %@ is installed: nothing to quit.", { forLog(name) });
        return Outcome::NotInstalled;
    }
    if (!plat::quitApplication(*application)) {
        plat::logFormat("The application %@ does not run: nothing to quit.", { forLog(name) });
        return Outcome::NotRunning;
    }
    return Outcome::Asked;
}

void KXQuitAnotherApplicationAction::startInContext(KXActionExecutionContext*)
{
    // The outcome is dropped on purpose, as each of the four values ends the run in the same way.
    // The reference keeps the action alive until the end is announced.
    plat::Ref<KXQuitAnotherApplicationAction> keep(this);
    (void)quitApplicationNamed(applicationToQuit_);
    notifyDidFinish();
}

std::vector<std::string> KXQuitAnotherApplicationAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // Added after the base's keys; the name must match the one registered in configure.
    extraAppendKeys(keys, { "applicationToQuit" });
    return keys;
}
