/*
 * Opens a document, launches an application, or opens a document with an application when an
 * action runs, and gathers the name lookup, validity check, storing and web export that go with
 * it. startInContext checks the application and then the document through findFileAtPath, hands
 * both to the launcher in openOrLaunch and ends in finishRun. A missing file turns the run into a
 * chain of callbacks: alert, open panel, then startInContext again with the user's choice. The
 * kept application path and the URL are the state these steps share, so a check can change what
 * the following step opens.
 */
#include "deckcore/library/KXOpenLocationAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/library/KXApplicationLauncher.h"
#include "deckcore/library/KXGoogleEarthAction.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"
#include "platform/ui/OpenPanel.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kGoogleEarth = "Google Earth";
// The bundle id of the standalone player: running it, "Quorvane Player" is its own bundle.
constexpr const char* kPlayerBundleIdentifier = "com.velmora.quorvane.stackrunner";

// True for a file or a folder alike. stat follows symbolic links, so a link whose target is gone
// counts as missing.
bool exists(const std::string& path)
{
    struct stat info { };
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path)
{
    struct stat info { };
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "/talks/a.stack" gives "/talks"; a bare name such as "a.stack" gives an empty string, which
// callers must expect.
std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// A stored flag: a boolean, a number, or a text of one ("1", "YES"); nothing for other values.
std::optional<bool> storedFlag(const plat::Value& value, const char* key)
{
    if (value.kind() == plat::Value::Kind::Bool || value.isNumber()) return value.asBool();
    if (value.isString()) return quorBoolValue(value.asString());
    // A null value is passed over silently, while other kinds are logged. Either way the empty
    // result makes the loader keep the field's default, which for launchInForeground is true.
    if (!value.isNull())
        plat::logFormat("An open-location action's %s is no flag: left as it is.", { plat::Value(key) });
    return std::nullopt;
}

// A Windows path ("C:\Programs\App") cut to its last component; any other name as it is.
std::string withoutWindowsFolders(const std::string& name)
{
    // Characters 1 and 2 must be ":\", so the search for the last backslash below cannot fail.
    // "C:\Programs\App" gives "App", and "C:\" gives an empty name.
    if (name.size() < 3 || name.compare(1, 2, ":\\") != 0) return name;
    return name.substr(name.rfind('\\') + 1);
}

// The alternate name of one of this system's own applications ("" for none), and whether the name
// is one of them.
bool isOwnApplication(const std::string& bundleName, std::string* alternate)
{
    // The alternate is written only for a name that matches; on false the caller's string stays as
    // it was, which pathToApplicationWithName relies on when it later tests it for empty.
    if (bundleName == "Quorvane.app")
        *alternate = "Quorvane 5.app";
    else if (bundleName == "Quorvane 5.app")
        *alternate = "Quorvane.app";
    else if (bundleName == "Quorvane Player.app")
        alternate->clear();
    else
        return false;
    return true;
}

// "Quorvane 5.app" has 14 characters and keeps the first 10, "Quorvane 5". The launcher is asked
// for names in this form, without the extension.
std::string withoutAppExtension(const std::string& bundleName)
{
    return bundleName.ends_with(".app") ? bundleName.substr(0, bundleName.size() - 4) : bundleName;
}

} // namespace

// A friend of the action, so the accessors below reach the private fields directly and loading
// registers no undo and announces nothing.
struct KXOpenLocationActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXOpenLocationAction;
        c.adopt(KXOpenLocationActionAttributes::protocol());
        // Loading sets the fields as stored, without the setters' rules (a stored action with a
        // document but no URL stays so).
        c.key<A>(
            "URL", [](const A& a) { return a.URL_ ? plat::Value(plat::Ref<KXURL>(a.URL_)) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                // The URL may arrive as a URL object or as text. Text is parsed only when no
                // object was given, and a value that yields neither clears the field.
                plat::Ref<KXURL> url(value.isObject() ? value.asObject<KXURL>() : nullptr);
                if (!url && value.isString()) url = KXURL::URLWithString(value.asString());
                if (!url && !value.isNull()) plat::log("An open-location action's URL is no URL: none.");
                a.URL_ = url;
            });
        c.key<A>(
            "applicationName",
            [](const A& a) { return a.applicationName_ ? plat::Value(*a.applicationName_) : plat::Value(); },
            [](A& a, const plat::Value& value) {
                // Unlike the URL above, a null or unusable value leaves the field as it is. An
                // empty text is kept as a name that is present but empty, which is not the same as
                // no name.
                if (value.isString())
                    a.applicationName_ = value.asString();
                else if (!value.isNull())
                    plat::log("An open-location action's applicationName is no text: none.");
            });
        // Registers one flag under its key. The inner closures copy the member pointer and the
        // key, so they do not depend on this lambda's variables once it has returned.
        auto flag = [&c](const char* key, bool A::*field) {
            c.key<A>(
                key, [field](const A& a) { return plat::Value(a.*field); },
                [field, key](A& a, const plat::Value& value) {
                    if (std::optional<bool> read = storedFlag(value, key)) a.*field = *read;
                });
        };
        flag("quitAfterLaunch", &A::quitAfterLaunch_);
        flag("opensDocument", &A::opensDocument_);
        flag("opensApplication", &A::opensApplication_);
        flag("launchInForeground", &A::launchInForeground_);
    }
};

QUOR_DEFINE_CLASS(KXOpenLocationAction, "KXOpenLocationAction", &KXOpenLocationActionStoring::configure)

// MARK: Making one

plat::Ref<KXOpenLocationAction> KXOpenLocationAction::actionWithPathToFile(const std::string& path)
{
    // The fields are set directly, so a new action starts with no undo steps. "/Apps/Foo.app"
    // becomes the application name "Foo" and its folder is dropped, to be looked up again at run
    // time; "/docs/a.pdf" becomes a file URL.
    auto action = plat::make<KXOpenLocationAction>();
    const fs::path file(path);
    if (file.extension() == ".app") {
        action->applicationName_ = file.stem().string();
        action->opensApplication_ = true;
    } else {
        action->URL_ = KXURL::fileURLWithPath(path);
        action->opensDocument_ = true;
    }
    return action;
}

// MARK: Attributes

const std::string& KXOpenLocationAction::applicationName() const
{
    static const std::string none;
    return applicationName_ ? *applicationName_ : none;
}

void KXOpenLocationAction::setURL(KXURL* url)
{
    // Equality is by value, so a different URL object with the same content registers no undo step
    // and sends no announcement.
    if (url == URL_.get() || (url && URL_ && url->isEqual(URL_.get()))) return;
    plat::Ref<KXOpenLocationAction> keep(this);
    KXChangeActionSetting(
        this, "Change Action URL", [keep, old = URL_] { keep->setURL(old.get()); }, { &KXURLAttribute::protocol() },
        [&] { URL_ = url; });
    if (!url) setOpensDocument(false);
}

void KXOpenLocationAction::setApplicationName(const std::optional<std::string>& name)
{
    // The name is cut before the comparison, so setting "C:\Programs\App" on an action already
    // named "App" changes nothing. An empty name and no name compare as different.
    std::optional<std::string> cut = name ? std::optional<std::string>(withoutWindowsFolders(*name)) : std::nullopt;
    if (cut != applicationName_) {
        plat::Ref<KXOpenLocationAction> keep(this);
        KXChangeActionSetting(
            this, "Set Application Name", [keep, old = applicationName_] { keep->setApplicationName(old); },
            { &KXOpenLocationApplicationNameAttribute::protocol() }, [&] { applicationName_ = cut; });
    }
    // Stands outside the change test on purpose of the rule: setting no name clears the flag even
    // when the action had no name before.
    if (!cut) setOpensApplication(false);
}

// Past the equality test the old value must be the opposite of the new one, so undo can pass !flag
// without storing it. The validation status is announced too, because isValid checks the document
// only while this flag is set.
void KXOpenLocationAction::setOpensDocument(bool flag)
{
    if (flag == opensDocument_) return;
    plat::Ref<KXOpenLocationAction> keep(this);
    KXChangeActionSetting(
        this, "Open Document", [keep, flag] { keep->setOpensDocument(!flag); },
        { &KXActionValidationStatusAttribute::protocol(), &KXOpenLocationOpensDocumentAttribute::protocol() },
        [&] { opensDocument_ = flag; });
}

// Announces the validation status for the same reason as setOpensDocument: with the flag set,
// isValid requires an application that can be found.
void KXOpenLocationAction::setOpensApplication(bool flag)
{
    if (flag == opensApplication_) return;
    plat::Ref<KXOpenLocationAction> keep(this);
    KXChangeActionSetting(
        this, "Open Application", [keep, flag] { keep->setOpensApplication(!flag); },
        { &KXActionValidationStatusAttribute::protocol(), &KXOpenLocationOpensApplicationAttribute::protocol() },
        [&] { opensApplication_ = flag; });
}

// isValid does not read this flag, so only the attribute itself is announced;
// setLaunchInForeground does the same.
void KXOpenLocationAction::setQuitAfterLaunch(bool flag)
{
    if (flag == quitAfterLaunch_) return;
    plat::Ref<KXOpenLocationAction> keep(this);
    KXChangeActionSetting(
        this, "Quit From Player", [keep, flag] { keep->setQuitAfterLaunch(!flag); },
        { &KXOpenLocationQuitAfterLaunchAttribute::protocol() }, [&] { quitAfterLaunch_ = flag; });
}

void KXOpenLocationAction::setLaunchInForeground(bool flag)
{
    if (flag == launchInForeground_) return;
    plat::Ref<KXOpenLocationAction> keep(this);
    KXChangeActionSetting(
        this, "Launch In Foreground", [keep, flag] { keep->setLaunchInForeground(!flag); },
        { &KXOpenLocationLaunchInForegroundAttribute::protocol() }, [&] { launchInForeground_ = flag; });
}

// MARK: Applications

const plat::Value& KXOpenLocationAction::auxiliaryApplicationNamesDictionary()
{
    // Read on first use and kept for the life of the process. A missing table becomes an empty
    // dictionary, so callers can search it without a check for null.
    static const plat::Value table = [] {
        std::optional<plat::Dictionary> read = extraDictionaryNamedInBundle("ApplicationNames", DeckcoreID::bundle());
        return read ? plat::Value(std::move(*read)) : plat::Value(plat::Dictionary());
    }();
    return table;
}

// Empty when the action has no name, the table has no entry for it, or the entry is not text.
std::string KXOpenLocationAction::auxiliaryApplicationName() const
{
    if (!applicationName_) return {};
    const plat::Value* entry = auxiliaryApplicationNamesDictionary().asDictionary().find(*applicationName_);
    return entry && entry->isString() ? entry->asString() : std::string();
}

// A path already kept wins over any search, including one the user picked in the open panel.
// Otherwise the stored name is tried first and the table's other name second.
std::optional<std::string> KXOpenLocationAction::pathToApplication() const
{
    if (applicationPath_) return applicationPath_;
    std::optional<std::string> path = pathToApplicationWithName(applicationName());
    if (!path) {
        const std::string auxiliary = auxiliaryApplicationName();
        if (!auxiliary.empty()) path = pathToApplicationWithName(auxiliary);
    }
    // A failed search stores nothing, so the next call searches again and can find an application
    // installed in the meantime.
    applicationPath_ = path;
    return path;
}

// Searches from the nearest place outwards: the running bundle itself, then for this system's own
// applications the places around it, then the installed applications.
std::optional<std::string> KXOpenLocationAction::pathToApplicationWithName(const std::string& name)
{
    if (name.empty()) return std::nullopt;
    const std::string bundleName = name + ".app";
    plat::Bundle* running = plat::Bundle::mainBundle();
    const std::string runningPath = running ? running->bundlePath() : std::string();
    // Running from "/opt/Foo.app", the name "Foo" is answered here without asking the launcher.
    if (!runningPath.empty() && fs::path(runningPath).filename() == bundleName) return runningPath;

    std::string alternate;
    if (isOwnApplication(bundleName, &alternate)) {
        // The player is the running standalone player's bundle.
        if (bundleName == "Quorvane Player.app" && running && running->bundleIdentifier() == kPlayerBundleIdentifier)
            return runningPath;
        // Beside the running bundle.
        const std::string holder = runningPath.empty() ? std::string() : folderOf(runningPath);
        // The exact name is tried before the alternate, so with both installed side by side
        // "Quorvane 5" finds "Quorvane 5.app". The player has no alternate, and its empty entry is
        // skipped.
        for (const std::string& candidate : { bundleName, alternate })
            if (!candidate.empty() && !holder.empty() && isFolder((fs::path(holder) / candidate).string()))
                return (fs::path(holder) / candidate).string();
        // The player is also looked for among the running bundle's resources, for the case where
        // the authoring application is the one running.
        if (bundleName == "Quorvane Player.app") {
            if (running) {
                std::string inside = running->pathForResource("Quorvane Player", "app");
                if (!inside.empty()) return inside;
            }
        } else if (!holder.empty()) {
            // The player lies inside the authoring application's resources: two folders up.
            const std::string enclosing = folderOf(folderOf(holder));
            // For a player at "/Apps/Quorvane 5.app/Contents/Resources/Quorvane Player.app" the
            // holder is the Resources folder, and two folders up is "/Apps/Quorvane 5.app", which
            // passes the name test.
            const std::string enclosingName = fs::path(enclosing).filename().string();
            if (enclosingName != "Quorvane 5.app" && enclosingName != "Quorvane.app") return std::nullopt;
            if (isFolder(enclosing)) return enclosing;
        }
    }
    KXApplicationLauncher* launcher = KXApplicationLauncher::sharedLauncher();
    if (std::optional<std::string> path = launcher->pathOfApplicationNamed(name)) return path;
    if (!alternate.empty()) return launcher->pathOfApplicationNamed(withoutAppExtension(alternate));
    return std::nullopt;
}

// MARK: Running

std::string KXOpenLocationAction::documentPath() const { return URL_ ? URL_->path() : std::string(); }

// True means the caller may go on. False means the run has been taken over, either finished here
// or waiting for the sheet, so the caller must return without finishing it a second time.
bool KXOpenLocationAction::findFileAtPath(
    const std::string& path, bool isApplication, KXActionExecutionContext* context)
{
    if (exists(path)) return true;
    // Only documents are searched for. For an application the path already comes from
    // pathToApplication, which has done its own search.
    if (!isApplication && !path.empty()) {
        const std::string base = context ? folderOf(context->documentURL()) : std::string();
        KXActionPlayer* player = KXInstalledActionPlayer();
        std::optional<std::string> found = player ? player->findFile(path, base) : KXActionPlayer::findFileAtPath(path);
        if (found) {
            // Undo registration is off until the end of this block, so the setter still announces
            // the new URL but the user gets no undo step from merely playing the stack.
            plat::UndoRegistrationDisabled quiet(undoManager());
            setURL(KXURL::fileURLWithPath(*found).get());
            return true;
        }
    }
    // Nobody to ask: the run ends without a launch.
    if (!context) {
        finishRun(context, false);
        return false;
    }
    auto alert = plat::make<KXAlert>();
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    if (isApplication) {
        alert->setMessageText(
            plat::format(KXAlertsText("KXOpenLocationActionCantOpenFileMsgApp"), { plat::Value(applicationName()) }));
        alert->setInformativeText(KXAlertsText("KXOpenLocationActionCantOpenFileInfApp"));
    } else {
        alert->setMessageText(plat::format(KXAlertsText("KXOpenLocationActionCantOpenFileMsgDoc"),
            { plat::Value(fs::path(path).filename().string()) }));
        alert->setInformativeText(KXAlertsText("KXOpenLocationActionCantOpenFileInfDoc"));
    }
    alert->addButtonWithTitle(KXAlertsText("Find..."));
    alert->addButtonWithTitle(KXAlertsText("Cancel"));
    // The answer arrives through a callback, so it holds references to the action and the context
    // and its own copy of the path.
    plat::Ref<KXOpenLocationAction> keep(this);
    plat::Ref<KXActionExecutionContext> keepContext(context);
    context->displayAlert(alert.get(), [keep, keepContext, isApplication, path](int returnCode) {
        keep->alertDidEnd(returnCode, isApplication, keepContext.get(), path);
    });
    return false;
}

// Second stage of a run with a missing file. Any answer but "Find..." finishes the run as not
// launched, so what waits for the action to end is not left hanging.
void KXOpenLocationAction::alertDidEnd(
    int returnCode, bool isApplication, KXActionExecutionContext* context, const std::string& path)
{
    if (returnCode != KXAlert::FirstButtonReturn) {
        finishRun(context, false);
        return;
    }
    plat::Ref<plat::OpenPanel> panel = plat::OpenPanel::openPanel();
    panel->setCanChooseFiles(true);
    panel->setCanChooseDirectories(false);
    // The panel starts in the folder where the file was expected, if that still exists, else in
    // the folder remembered from the last choice. An application that was not found has an empty
    // path and so takes the remembered folder.
    std::string directory = path.empty() ? std::string() : folderOf(path);
    if (!isFolder(directory)) directory = KXPathsProvider::sharedPathsProvider()->openLocationFolder().value_or("");
    // An application is chosen by its desktop entry.
    std::optional<std::vector<std::string>> types;
    if (isApplication) types = std::vector<std::string> { "desktop" };
    plat::Ref<KXOpenLocationAction> keep(this);
    plat::Ref<KXActionExecutionContext> keepContext(context);
    context->showOpenPanelSheetForDirectoryFileTypes(
        panel.get(), directory, {}, types, [keep, keepContext, isApplication](plat::OpenPanel* shown, int returnCode) {
            keep->openPanelDidEnd(
                returnCode, isApplication, keepContext.get(), shown ? shown->urls() : std::vector<std::string>());
        });
}

// Last stage of a run with a missing file: takes the choice and starts over, or finishes the run
// when the user cancels.
void KXOpenLocationAction::openPanelDidEnd(
    int returnCode, bool isApplication, KXActionExecutionContext* context, const std::vector<std::string>& chosen)
{
    if (returnCode != plat::OpenPanel::OKButton || chosen.empty()) {
        finishRun(context, false);
        return;
    }
    const std::string& first = chosen.front();
    KXPathsProvider::sharedPathsProvider()->setOpenLocationFolder(folderOf(first));
    // The running action takes the choice, without undo: it is the user's answer to this run.
    if (isApplication) {
        // The chosen entry's path is kept as the resolved path, so pathToApplication returns it
        // without a search. "/usr/share/applications/gimp.desktop" also makes the name "gimp".
        applicationPath_ = first;
        applicationName_ = fs::path(first).stem().string();
    } else {
        URL_ = KXURL::fileURLWithPath(first);
    }
    // A full restart and not a direct launch, so both checks run again. When application and
    // document are both missing, the user is asked for the application first and for the document
    // in the next round.
    startInContext(context);
}

// Expects startInContext to have checked the paths. With both flags the document goes to the named
// application; with the document alone the application is passed as empty. The result is the
// launcher's own success value and decides whether the player may close.
bool KXOpenLocationAction::openOrLaunch()
{
    KXApplicationLauncher* launcher = KXApplicationLauncher::sharedLauncher();
    if (opensApplication_) {
        const std::string application = pathToApplication().value_or("");
        if (opensDocument_) return launcher->openFile(documentPath(), application, launchInForeground_);
        return launcher->launchApplication(application, launchInForeground_);
    }
    return launcher->openFile(documentPath(), {}, launchInForeground_);
}

// With neither flag set nothing is opened, and the action still finishes so that playing can go
// on.
void KXOpenLocationAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXOpenLocationAction> keep(this);
    bool launched = false;
    if (opensApplication_ || opensDocument_) {
        if (opensApplication_ && !findFileAtPath(pathToApplication().value_or(""), true, context)) return;
        // The document's path is read after the check: a moved document replaces the URL.
        if (opensDocument_ && !findFileAtPath(documentPath(), false, context)) return;
        launched = openOrLaunch();
    }
    // The alert has no callback and the run does not depend on its answer: finishRun follows
    // directly.
    if (!launched && applicationName() == kGoogleEarth && context)
        context->displayAlert(KXGoogleEarthAction::cantLaunchGoogleEarthAlert().get(), {});
    finishRun(context, launched);
}

// The common end of a run, reached once for each run. The context may be null, in which case the
// finish is still posted but no player is closed.
void KXOpenLocationAction::finishRun(KXActionExecutionContext* context, bool launched)
{
    // The finish notification can make others let go of the action or the context, and both are
    // still used after it, so references are held until the end.
    plat::Ref<KXOpenLocationAction> keep(this);
    plat::Ref<KXActionExecutionContext> keepContext(context);
    notifyDidFinish();
    // The player closes only behind something that was opened, and stays while it is cast.
    if (launched && quitAfterLaunch_ && context && !context->isInQuorCastingMode()) context->closePlayer();
}

// Checks the application first, then the document. It shows no sheet and leaves the URL alone, but
// looking up the application can fill the kept path.
bool KXOpenLocationAction::isValid() const
{
    if (opensApplication_) {
        std::optional<std::string> application = pathToApplication();
        // pathToApplication tries the table's other name only when the first search finds nothing.
        // A path that was found or kept but no longer exists on disk gets that second chance here.
        if (!application || !exists(*application)) {
            const std::string auxiliary = auxiliaryApplicationName();
            application = auxiliary.empty() ? std::nullopt : pathToApplicationWithName(auxiliary);
            if (!application || !exists(*application)) return false;
        }
    }
    if (!opensDocument_ || !URL_) return true;
    const std::string path = documentPath();
    if (URL_->isFileURL() && exists(path)) return quorIsReadableFileAtPathShowAlertError(path, false);
    if (path.empty()) return false;
    // A document that is not at its stored place is looked for as in findFileAtPath, here relative
    // to the owning document's folder. What is found is tested for readability and not stored.
    KXStackDocument* owner = const_cast<KXOpenLocationAction*>(this)->document();
    const std::string base = owner ? folderOf(owner->auxillaryPath()) : std::string();
    KXActionPlayer* player = KXInstalledActionPlayer();
    std::optional<std::string> found = player ? player->findFile(path, base) : KXActionPlayer::findFileAtPath(path);
    return found && quorIsReadableFileAtPathShowAlertError(*found, false);
}

// MARK: Storing and web export

std::vector<std::string> KXOpenLocationAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    // The base's keys come first and this action's are added after them. The names must match
    // those registered in configure, or a setting would not be stored and loaded under the same
    // key.
    std::vector<std::string> keys = KXToDoAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys,
        { extraKeyForMultiRepresentations("URL"), "quitAfterLaunch", "applicationName", "opensDocument",
            "opensApplication", "launchInForeground" });
    return keys;
}

bool KXOpenLocationAction::canBeExportedToHTML5DocumentType(const std::string&)
{
    // A document "talk.stack" with no application name, or with one of this system's own names,
    // can be exported; "talk.pdf" or an application named "Foo" cannot. The suffix test is
    // case-sensitive.
    if (!opensDocument_ || !documentPath().ends_with(".stack")) return false;
    const std::string& name = applicationName();
    return !applicationName_ || name == "Quorvane" || name == "Quorvane 5" || name == "Quorvane Player";
}

plat::Value KXOpenLocationAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    // The test ignores its document type argument, so an empty one will do here.
    if (canBeExportedToHTML5DocumentType({})) {
        // Another stack opened in this system itself: an open-stack action's dictionary.
        if (!URL_) return {};
        plat::Ref<KXURL> url = URL_;
        // A URL that is not a file URL is resolved against the folder of the owning document.
        // Without a document path, or when nothing is found, the result is an empty value and not
        // a partial dictionary.
        if (!url->isFileURL()) {
            KXStackDocument* owner = document();
            const std::string documentFile = owner ? owner->auxillaryPath() : std::string();
            if (documentFile.empty()) return {};
            KXActionPlayer* player = KXInstalledActionPlayer();
            std::optional<std::string> found = player ? player->findFile(url->path(), folderOf(documentFile))
                                                      : KXActionPlayer::findFileAtPath(url->path());
            if (!found) return {};
            url = KXURL::fileURLWithPath(*found);
        }
        // A temporary open-stack action does the export. It takes over this action's events, so
        // the exported action keeps the same triggers, and it is dropped once the dictionary is
        // made.
        auto openStack = plat::make<KXOpenStackAction>();
        openStack->setEvents(events());
        openStack->setURL(url.get());
        return openStack->HTML5DictionaryRepresentationInContext(context);
    }
    plat::Value representation = KXToDoAction::HTML5DictionaryRepresentationInContext(context);
    if (!representation.isDictionary()) return representation;
    // A reference into the base's representation: the entries set below change the value that is
    // returned.
    plat::Dictionary& dictionary = representation.mutableDictionary();
    dictionary.set("quitAfterLaunch", quitAfterLaunch_ ? "1" : "0");
    dictionary.set("launchInForeground", launchInForeground_ ? "1" : "0");
    dictionary.set("opensDocument", opensDocument_ ? "1" : "0");
    dictionary.set("opensApplication", opensApplication_ ? "1" : "0");
    // The name and the source are left out when absent, while the four flags above are written in
    // both states. "src" carries the path of the URL, not the whole URL.
    if (applicationName_) dictionary.set("applicationName", *applicationName_);
    if (URL_) dictionary.set("src", documentPath());
    return representation;
}
