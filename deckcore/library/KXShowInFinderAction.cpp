/*
 * Resolves a stored path to a file that exists now and asks the desktop to show it, or puts up an
 * alert when nothing is found. The run and the validity test both go through `foundFile`, so they
 * agree on what counts as found. The path is stored and undone as it was written; the tilde is
 * expanded afresh for each lookup and the result is not written back, so a changed home folder
 * takes effect at once. Loading uses the same setter as editing.
 */
#include "deckcore/library/KXShowInFinderAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ipc/DesktopServices.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"

#include <cstdlib>
#include <glib.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

QUOR_DEFINE_PROTOCOL(KXShowInFinderActionAttribute, "KXShowInFinderActionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXShowInFinderActionAttributes, "KXShowInFinderActionAttributes", &KXShowInFinderActionAttribute::protocol())

namespace {

// The home folder of the moment ($HOME, which tests and sessions may point elsewhere), else the
// password database's.
std::string homeFolder()
{
    // An empty HOME counts as unset; otherwise "~/a" would expand to "/a".
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    return g_get_home_dir();
}

// The home folder of the named user; nothing when there is no such user.
std::optional<std::string> homeFolderOfUser(const std::string& user)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no fixed limit, and 16384 bytes are used then. An
    // entry that does not fit makes getpwnam_r fail, which ends like an unknown user.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    // `pw_dir` points into `buffer`, so the text has to be copied before the buffer goes.
    return std::string(found->pw_dir);
}

// The name a file manager shows for the path (its last part, in UTF-8).
std::string displayNameOf(const std::string& path)
{
    // GLib would name an empty path ".", so it is answered here.
    if (path.empty()) return {};
    char* name = g_filename_display_basename(path.c_str());
    std::string shown = name ? name : "";
    g_free(name);
    return shown;
}

} // namespace

struct KXShowInFinderActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXShowInFinderAction;
        c.adopt(KXShowInFinderActionAttributes::protocol());
        c.key<A>(
            "filePath", [](const A& a) { return plat::Value(a.filePath_); },
            [](A& a, const plat::Value& value) {
                // A stored null leaves the path as it is, without a log line.
                if (value.isString())
                    a.setFilePath(value.asString());
                else if (!value.isNull())
                    plat::log("A show-in-file-manager action's filePath is no text: left out.");
            });
    }
};

QUOR_DEFINE_CLASS(KXShowInFinderAction, "KXShowInFinderAction", &KXShowInFinderActionStoring::configure)

KXShowInFinderAction::KXShowInFinderAction()
{
    // The file may appear or go while another application is in front.
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification&) { applicationDidActivate(); },
        plat::ApplicationDidBecomeActiveNotification);
}

// The observer's closure holds a bare `this`, so it must be gone before the object is.
KXShowInFinderAction::~KXShowInFinderAction() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

void KXShowInFinderAction::setFilePath(const std::string& path)
{
    // An equal path returns before anything is registered, so it leaves no empty undo step.
    if (path == filePath_) return;
    plat::Ref<KXShowInFinderAction> keep(this);
    // The undo step calls this setter again with the old path, so undoing is announced like any
    // edit. The validation status is named as well because another path may be found or not.
    KXChangeActionSetting(
        this, "Set File's Path To Show in Finder", [keep, old = filePath_] { keep->setFilePath(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXShowInFinderActionAttribute::protocol() },
        [&] { filePath_ = path; });
}

// For "~ann/docs/a" the slash is at 4, so the user is "ann" and the rest "/docs/a". For "~/a" the
// slash is at 1 and the user is empty, which selects the current home folder. A "~" further inside
// the path is left alone.
std::string KXShowInFinderAction::pathByExpandingTilde(const std::string& path)
{
    if (path.empty() || path[0] != '~') return path;
    const size_t slash = path.find('/');
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    std::optional<std::string> home = user.empty() ? std::optional<std::string>(homeFolder()) : homeFolderOfUser(user);
    if (!home) return path; // no such user: the path stays as written
    // "/" as the home folder would double the slash.
    if (*home == "/" && !rest.empty()) return rest;
    return *home + rest;
}

std::optional<std::string> KXShowInFinderAction::foundFile() const
{
    if (filePath_.empty()) return std::nullopt;
    const std::string path = pathByExpandingTilde(filePath_);
    const std::string home = homeFolder();
    KXActionPlayer* player = KXInstalledActionPlayer();
    std::optional<std::string> found = player ? player->findFile(path, home) : KXActionPlayer::findFileAtPath(path);
    // An empty answer from the lookup counts as no file, so callers need to test only the
    // optional.
    if (!found || found->empty()) return std::nullopt;
    return found;
}

void KXShowInFinderAction::applicationDidActivate() { updateActionValidationStatus(); }

void KXShowInFinderAction::startInContext(KXActionExecutionContext* context)
{
    // Whoever hears of the end may drop the last reference to the action, so the run holds its
    // own.
    plat::Ref<KXShowInFinderAction> keep(this);
    if (std::optional<std::string> found = foundFile()) {
        if (!plat::showItemsInFileManager({ KXFileURLWithPath(*found) }))
            plat::logFormat("The file %@ could not be shown in a file manager.", { plat::Value(*found) });
    } else {
        // The name comes from the path as stored: "~/docs/a.key" is shown as "a.key".
        plat::Ref<KXAlert> alert
            = KXAlert::alertWithMessageText(plat::format(KXAlertsText("KXCannotOpenTheFileAlertMessageTextTemplate"),
                                                { plat::Value(displayNameOf(filePath_)) }),
                KXAlertsText("OK"), "", "", KXAlertsText("KXCannotOpenTheFileAlertInformativeText"));
        if (context)
            context->displayAlert(alert.get(), {});
        else
            alert->beginSheetModalForWindow(nullptr, {});
    }
    // Both branches end here, also when the file manager could not be asked. The alert gets no
    // completion handler, so the run's end does not depend on its answer.
    notifyDidFinish();
}

std::vector<std::string> KXShowInFinderAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // The name must match the key registered in `configure`.
    extraAppendKeys(keys, { "filePath" });
    return keys;
}
