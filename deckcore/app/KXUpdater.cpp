/*
 * Runs two update flows, each as a chain of run-loop turns and distributed notifications. A
 * product check goes from a delayed selector to the update library, whose answer comes back to a
 * handler that filters the list by build number and may open a download page. A webcam update goes
 * from a delayed selector to the data provider, while a modal panel follows its progress
 * notifications until an end notification or Cancel stops the run. The updater's unique identifier
 * ties requests to answers. isInAutoUpdate_ and webCamRunning_ carry the state between the steps,
 * so the order in which they are set and cleared matters.
 */
#include "deckcore/app/KXUpdater.h"

#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXWebCamDataProvider.h"
#include "deckcore/util/system/NSBundle+KXBundle.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/Window.h"
#include "updatewatch/Updatewatch.h"

#include <cctype>
#include <cfenv>
#include <cmath>
#include <limits>

// Identifier base, defaults keys and Info.plist key are plain C strings, so they are
// constant-initialised and can be used while other static objects are still being built.
const char* const KXUpdatesUniqueIdentifierBase = "Quorvane Updates Unique Identifier";
const char* const KXAutomaticProductUpdateMode = "KXAutomaticProductUpdateMode";
const char* const KXAutomaticWebcamUpdateMode = "KXAutomaticWebcamUpdateMode";
const char* const KXUpdatesDownloadURL = "KXUpdatesDownloadURL";

namespace {

// Keys inside the update list, except the last: kAllUpdatesKey wraps the whole checked list in the
// dictionary handed to showUpdatesPanelWithDictionary.
const char* const kProductUpdatesKey = "KXProductUpdates";
const char* const kDownloadPageKey = "KXDownloadPage";
const char* const kVersionKey = "KXVersion";
const char* const kAllUpdatesKey = "KXAllUpdates";

// The modal run of a database update ends with these: Cancel, or the service's last word.
constexpr int kWebCamCancelled = 0;
constexpr int kWebCamEnded = 1;

// Seconds between 1970 and the reference date of plat::Date.
constexpr double kSecondsFrom1970ToReferenceDate = 978307200;

// Belongs to the process and not to an updater, so a second KXUpdater cannot run the launch check
// again.
bool automaticCheckRan = false;

// Holds the replacement for the library call. The function-local static is built on first use, and
// the reference lets the test setter assign to it; while it is empty, startCheckForProductUpdates
// calls the library.
std::function<void(const std::string&, const std::string&)>& checkStarter()
{
    static std::function<void(const std::string&, const std::string&)> starter;
    return starter;
}

std::string panelText(const std::string& key) { return DeckcoreID::localizedStringFromTable(key, "Deckcore"); }

// Wall-clock time, so a difference of two readings can be off, or even negative, when the system
// clock is changed between them. webCamProgressText copes with a negative elapsed time.
double nowSince1970() { return plat::Clock::now().sinceReferenceDate + kSecondsFrom1970ToReferenceDate; }

// Text read as an integer the way the list's strings are: optional blanks and sign, then digits;
// saturates instead of overflowing; anything else reads as 0.
int64_t integerOfText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // The sign test advances i past either sign, but only a minus makes the number negative.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    // Stops at the first character that is not a digit, so "12.4" gives 12 and "b7" gives 0.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Tests before multiplying, because signed overflow is undefined. With the limit
        // 9223372036854775807 and digit 7, a value of 922337203685477580 still passes and gives
        // exactly the limit; with digit 8 the bound drops to 922337203685477579 and the result
        // saturates.
        if (value > (limit - digit) / 10) return negative ? std::numeric_limits<int64_t>::min() : limit;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// An integer value, or a string read as one; none for any other kind (arrays, dictionaries, data,
// booleans, and reals that are not finite).
std::optional<int64_t> integerOfValue(const plat::Value& value)
{
    if (value.isString()) return integerOfText(value.asString());
    // Booleans are turned away before the number test, so that true is not read as build 1.
    if (value.isBool() || !value.isNumber()) return std::nullopt;
    // Unsigned values above the int64_t maximum are capped, since a plain conversion would turn
    // them into negative numbers that compare as older builds.
    if (value.isUnsignedBig()) {
        const uint64_t v = value.asUnsigned();
        return v > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(v);
    }
    if (value.isInteger()) return value.asInt();
    const double d = value.asDouble();
    if (!std::isfinite(d)) return std::nullopt;
    // Converting a double outside the int64_t range is undefined. The bounds lie a little inside
    // the range (its end is near 9.223e18), so every double that reaches the cast below fits; the
    // cast drops the fraction, 12.9 giving 12.
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return int64_t(d);
}

// Decides whether a version needs escaping at all. It is narrower than isUnreserved: "_" and "~"
// send a version down the escaping path, which then leaves those two characters as they are.
bool isPlainVersionCharacter(unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; }

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Returns a plain version unchanged, else escapes it byte by byte: "1.5 b2" becomes "1.5%20b2",
// the blank being 0x20 with hex digits 2 and 0. A multi-byte UTF-8 character becomes one escape
// for each of its bytes.
std::string versionForAddress(const std::string& version)
{
    bool plain = true;
    // The loop variable is unsigned because std::isalnum is undefined for negative values, and
    // because the shift and mask further down need a value from 0 to 255 to index the hex digits.
    for (unsigned char c : version) plain = plain && isPlainVersionCharacter(c);
    if (plain) return version;
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (unsigned char c : version) {
        if (isUnreserved(c)) {
            escaped += char(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return escaped;
}

// Compares what stands before the first colon, ignoring case, so "HTTPS" passes. Text without a
// colon has no scheme and fails. Nothing after the colon is looked at.
bool hasWebScheme(const std::string& address)
{
    const size_t colon = address.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = address.substr(0, colon);
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

// The version text put into the download address. It is read apart from runningBuildNumber, which
// gets its number through KX_buildVersion; an absent or non-string entry gives empty text.
std::string mainBundleVersion()
{
    plat::Bundle* main = plat::Bundle::mainBundle();
    if (!main) return {};
    const plat::Value version = main->objectForInfoDictionaryKey("CFBundleVersion");
    return version.isString() ? version.asString() : std::string();
}

// The name must match the one registered in the class definition below, because the delayed call
// finds the method by its selector.
const plat::Sel& startCheckSelector()
{
    static const plat::Sel selector("startCheckForProductUpdates");
    return selector;
}

const plat::Sel& startWebCamSelector()
{
    static const plat::Sel selector("startWebCamUpdate");
    return selector;
}

} // namespace

// Registers the methods that are reached by selector: two through delayed calls, the third as the
// Cancel button's action. Renaming one here means renaming it where its selector is made.
QUOR_DEFINE_CLASS(KXUpdater, "KXUpdater", [](plat::Class& c) {
    c.method("startCheckForProductUpdates", &KXUpdater::startCheckForProductUpdates);
    c.method("startWebCamUpdate", &KXUpdater::startWebCamUpdate);
    c.method("cancelWebCamProgressPanel:", &KXUpdater::cancelWebCamProgressPanel);
})

KXUpdater* KXUpdater::sharedUpdater()
{
    QUOR_ASSERT_MAIN_THREAD("KXUpdater");
    // leak() gives up the owning reference, so the object outlives every delayed call and observer
    // that points at it, and its destructor does not run at exit.
    static KXUpdater* shared = plat::make<KXUpdater>().leak();
    return shared;
}

// Makes the identifier first, since it is the object each observer below is registered for. A new
// UID for each updater keeps the answers meant for one from reaching another, in this process or
// elsewhere.
KXUpdater::KXUpdater()
{
    plat::Ref<KXUID> uid = KXUID::UID();
    uniqueIdentifier_ = plat::format("%@ %@", { KXUpdatesUniqueIdentifierBase, uid->stringValue() });
    webCamServiceImage_ = DeckcoreID::imageNamed("WebCamServiceIcon");

    using Handler = void (KXUpdater::*)(const plat::DistributedNotification&);
    const std::pair<const char*, Handler> handlers[] = {
        { kCFUCheckForUpdatesCompletedNotificationName, &KXUpdater::updateCheckingNotificationComplete },
        { kCFUCheckForUpdatesFailedNotificationName, &KXUpdater::updateCheckingNotificationFailed },
        { kCFUCheckForUpdatesTerminatedNotificationName, &KXUpdater::updateCheckingNotificationTerminated },
        { "WCDPCheckForUpdatesCompletedUpdatePresentNotification",
            &KXUpdater::webCamUpdateCheckingNotificationCompleteWithUpdatePresent },
        { "WCDPUpdateCompletedNotification", &KXUpdater::webCamUpdateNotificationComplete },
        { "WCDPUpdateFailedNotification", &KXUpdater::webCamUpdateNotificationFailed },
        { "WCDPUpdateTerminatedNotification", &KXUpdater::webCamUpdateNotificationTerminated },
        { "WCDPUpdateProgressNotification", &KXUpdater::webCamUpdateNotificationProgress },
    };
    auto& center = plat::DistributedNotificationCenter::defaultCenter();
    for (const auto& entry : handlers) {
        // The member pointer is copied into the lambda, because the table is a local array that is
        // gone once the constructor returns.
        const auto handler = entry.second;
        center.addObserver(
            this, [this, handler](const plat::DistributedNotification& note) { (this->*handler)(note); }, entry.first,
            uniqueIdentifier_, plat::NotificationSuspensionBehavior::Coalesce);
    }
}

// The observers hold a bare pointer to this object, so they must be removed before it goes.
KXUpdater::~KXUpdater() { plat::DistributedNotificationCenter::defaultCenter().removeObserver(this); }

// Each distributed handler asks this first, before it changes state or shows an alert, so a
// handler called directly with a foreign notification does nothing either.
bool KXUpdater::isOurs(const plat::DistributedNotification& notification) const
{
    return notification.object == uniqueIdentifier_;
}

void KXUpdater::postLocal(const char* name) const
{
    plat::NotificationCenter::defaultCenter().postNotificationName(name);
}

// MARK: - Product updates

void KXUpdater::checkForUpdates() { plat::Thread::performAfterDelay(this, startCheckSelector(), {}, 0); }

void KXUpdater::automaticCheckForUpdates()
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    const int64_t productMode = defaults->integerForKey(KXAutomaticProductUpdateMode);
    const int64_t webcamMode = defaults->integerForKey(KXAutomaticWebcamUpdateMode);
    // The defaults are read on each call, but a call with both modes at 0 leaves the flag alone,
    // so a later call can still run. With just the webcam mode set, the flag is used up and no
    // product check starts.
    if (automaticCheckRan || (productMode == 0 && webcamMode == 0)) return;
    automaticCheckRan = true;
    if (productMode == 0) return;
    // Set before the check is scheduled, because the answer arrives in a later turn and the
    // handlers tell an automatic check from a manual one by this flag alone. Complete, Failed and
    // Terminated each clear it.
    isInAutoUpdate_ = true;
    plat::Thread::performAfterDelay(this, startCheckSelector(), {}, 0);
}

void KXUpdater::startCheckForProductUpdates()
{
    const plat::Value url
        = KXExecutableResourceProvider::sharedInstance()->objectForInfoDictionaryKey(KXUpdatesDownloadURL);
    // A missing or non-string entry becomes empty text here. A test starter receives that empty
    // text, while the library is given a null pointer instead.
    const std::string address = url.isString() ? url.asString() : std::string();
    if (checkStarter()) {
        checkStarter()(address, uniqueIdentifier_);
        return;
    }
    // The library takes copies; a missing address starts nothing.
    CFUCheckForUpdates(address.empty() ? nullptr : address.c_str(), uniqueIdentifier_.c_str());
}

void KXUpdater::terminateUpdatesChecking() { CFUTerminateCheckForUpdates(); }

// Without a build version the answer is 0, so updates numbered 1 or higher count as newer. The
// static flag keeps the log to one line per process, although this runs for every list.
int64_t KXUpdater::runningBuildNumber()
{
    plat::Bundle* main = plat::Bundle::mainBundle();
    const std::optional<std::string> build = main ? KX_buildVersion(*main) : std::nullopt;
    if (!build) {
        static bool logged = false;
        if (!logged) plat::log("Update check: the program has no build version; every update is offered.");
        logged = true;
        return 0;
    }
    return integerOfText(*build);
}

// Walks the list once and builds a new dictionary. With build 410 running, an entry with version
// "411" or 411 is kept, while 410, or one whose version does not read as an integer, is dropped.
// The comparison is strict, so the running build is not offered to itself.
plat::Dictionary KXUpdater::checkedProductUpdatesDictionary(const plat::Dictionary& updates)
{
    const int64_t running = runningBuildNumber();
    plat::Dictionary kept;
    for (const auto& [key, value] : updates) {
        // The page is kept whatever kind of value it is; downloadPageAddress checks its kind when
        // the user asks for the update.
        if (key == kDownloadPageKey) {
            kept.set(key, value);
            continue;
        }
        if (!value.isDictionary()) continue;
        const plat::Value* version = value.asDictionary().find(kVersionKey);
        const std::optional<int64_t> build = version ? integerOfValue(*version) : std::nullopt;
        if (build && *build > running) kept.set(key, value);
    }
    return kept;
}

plat::Dictionary KXUpdater::checkedDictionary(const plat::Dictionary& list)
{
    plat::Dictionary checked = list;
    const plat::Value* updates = list.find(kProductUpdatesKey);
    if (!updates) return checked;
    // Removed from the copy up front, so each early return below leaves a list without updates,
    // which is what updateCheckingNotificationComplete tests for. The entry is put back once newer
    // updates are known; the caller's list stays untouched.
    checked.remove(kProductUpdatesKey);
    if (!updates->isDictionary()) return checked;
    // The result counts the page as an entry too: a page alone has size 1 and is dropped, a page
    // with one newer update has size 2 and is kept.
    plat::Dictionary newer = checkedProductUpdatesDictionary(updates->asDictionary());
    // The download page and at least one update.
    if (newer.size() > 1) checked.set(kProductUpdatesKey, plat::Value(std::move(newer)));
    return checked;
}

std::string KXUpdater::downloadPageAddress(const plat::Value& format, const std::string& version)
{
    if (!format.isString()) return {};
    const std::string& text = format.asString();
    std::string address;
    int versions = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            address += text[i];
            continue;
        }
        // A "%" at the very end gets the null character as its follower, matches neither case and
        // makes the whole format unusable.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '%') {
            address += '%';
        } else if (next == '@') {
            // The escaped version goes straight to the output and is not scanned again, so the
            // percent signs it brings are not taken for directives.
            address += versionForAddress(version);
            ++versions;
        } else {
            return {};
        }
        ++i;
    }
    // The scheme is tested on the finished address, because the format may hold directives before
    // the colon.
    if (versions != 1 || !hasWebScheme(address)) return {};
    return address;
}

void KXUpdater::updateCheckingNotificationComplete(const plat::DistributedNotification& notification)
{
    if (!isOurs(notification)) return;
    // Stays empty when the notification carries no dictionary, which is then handled like a list
    // without updates.
    plat::Dictionary checked;
    if (notification.userInfo.isDictionary()) checked = checkedDictionary(notification.userInfo.asDictionary());
    if (!checked.empty() && checked.contains(kProductUpdatesKey)) {
        postLocal(kCFUCheckForUpdatesCompletedNotificationName);
        const bool automatic = isInAutoUpdate_;
        // The flag is saved and cleared before the alert waits for the user, so that a check
        // started meanwhile is not taken for an automatic one. The saved value travels in the
        // panel dictionary and decides whether the check box is shown.
        isInAutoUpdate_ = false;
        showUpdatesPanelWithDictionary({ { kAllUpdatesKey, plat::Value(std::move(checked)) },
            { KXAutomaticProductUpdateMode, plat::Value(automatic) } });
        return;
    }
    if (isInAutoUpdate_) {
        isInAutoUpdate_ = false;
        postLocal(kCFUCheckForUpdatesCompletedNotificationName);
        return;
    }
    // Posted before the alert, so that windows and menus following the check need not wait until
    // the user closes it.
    postLocal(kCFUCheckForUpdatesCompletedNotificationName);
    plat::Ref<KXAlert> alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("No updates found"));
    alert->setInformativeText(KXAlertsText("Your copy of Quorvane is up to date!"));
    alert->addButtonWithTitle(KXAlertsText("OK"));
    alert->runModal();
}

void KXUpdater::showUpdatesPanelWithDictionary(const plat::Dictionary& panel)
{
    plat::Ref<KXAlert> alert = plat::make<KXAlert>();
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    alert->setMessageText(KXAlertsText("Quorvane update available"));
    alert->setInformativeText(
        KXAlertsText("There is an update available from Software Velmora that you can download for "
                     "this edition of Quorvane."));
    alert->addButtonWithTitle(KXAlertsText("Update Now"));
    alert->addButtonWithTitle(KXAlertsText("Update Later"));
    plat::Ref<plat::Button> checkBox;
    // The check box belongs to automatic checks; checkBox stays null for a manual one, which the
    // test after the alert relies on.
    if (panel[KXAutomaticProductUpdateMode].asBool()) {
        checkBox = plat::make<plat::Button>(plat::Button::Type::Switch);
        checkBox->setTitle(KXAlertsText("Don't show this message again"));
        checkBox->sizeToFit();
        alert->setCustomView(checkBox.get());
    }
    const int answer = alert->runModal();
    alert->close();
    // The box counts whichever button was pressed, so this stands before the return for "Update
    // Later". Storing 0 switches off the product check at later launches.
    if (checkBox && checkBox->state() == plat::Button::OnState)
        plat::UserDefaults::standardUserDefaults()->setIntegerForKey(0, KXAutomaticProductUpdateMode);
    if (answer != KXAlert::FirstButtonReturn) return;

    // Each level falls back to the value above it when that is no dictionary. Both branches are
    // existing values, so the references bind without copies and stay valid as long as the panel
    // does.
    const plat::Value& all = panel[kAllUpdatesKey];
    const plat::Value& updates = all.isDictionary() ? all.asDictionary()[kProductUpdatesKey] : all;
    const plat::Value& page = updates.isDictionary() ? updates.asDictionary()[kDownloadPageKey] : updates;
    const std::string address = updates.isDictionary() ? downloadPageAddress(page, mainBundleVersion()) : std::string();
    if (address.empty()) {
        plat::log("Update check: the list's download page is no usable http(s) address with one version "
                  "placeholder; nothing opened.");
        return;
    }
    if (!plat::openURL(address)) plat::logFormat("Update check: could not open %@.", { address });
}

void KXUpdater::updateCheckingNotificationFailed(const plat::DistributedNotification& notification)
{
    if (!isOurs(notification)) return;
    // A failed automatic check clears the flag and ends after the local notification; the alert
    // and its Retry are for checks the user started.
    if (isInAutoUpdate_) {
        isInAutoUpdate_ = false;
        postLocal(kCFUCheckForUpdatesFailedNotificationName);
        return;
    }
    postLocal(kCFUCheckForUpdatesFailedNotificationName);
    plat::Ref<KXAlert> alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("Update search failed"));
    alert->setInformativeText(KXAlertsText("The search for updates could not be completed. Please make sure you are "
                                           "connected to the internet and try again."));
    alert->addButtonWithTitle(KXAlertsText("Retry"));
    alert->addButtonWithTitle(KXAlertsText("Cancel"));
    if (alert->runModal() != KXAlert::FirstButtonReturn) return;
    // checkForUpdates posts nothing itself, so followers are told here that a check begins again.
    // The automatic flag is false on this path, so a second failure is reported to the user too.
    postLocal(kCFUCheckForUpdatesStartedNotificationName);
    checkForUpdates();
}

void KXUpdater::updateCheckingNotificationTerminated(const plat::DistributedNotification& notification)
{
    if (!isOurs(notification)) return;
    isInAutoUpdate_ = false;
    postLocal(kCFUCheckForUpdatesTerminatedNotificationName);
}

// MARK: - Webcam database updates

void KXUpdater::scheduleWebCamUpdate() { plat::Thread::performAfterDelay(this, startWebCamSelector(), {}, 0); }

void KXUpdater::webCamUpdateCheckingNotificationCompleteWithUpdatePresent(
    const plat::DistributedNotification& notification)
{
    if (!isOurs(notification)) return;
    plat::Ref<KXAlert> alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("A new update is available"));
    const plat::Value* size
        = notification.userInfo.isDictionary() ? notification.userInfo.asDictionary().find("WCDPUpdateSize") : nullptr;
    // The size is shown as the service describes it, without conversion; without one, a text that
    // names no size is used.
    if (size) {
        alert->setInformativeText(
            plat::format(KXAlertsText("An update for the Lenswell database has been found. "
                                      "Quorvane will download and install it for you. The size of "
                                      "the download is %@."),
                { plat::describeValue(*size) }));
    } else {
        alert->setInformativeText(KXAlertsText("There is an update available from Software Velmora that you can "
                                               "download for this edition of Lenswell."));
    }
    alert->addButtonWithTitle(KXAlertsText("Update Now"));
    alert->addButtonWithTitle(KXAlertsText("Update Later"));
    alert->setIcon(webCamServiceImage_.get());
    if (alert->runModal() == KXAlert::FirstButtonReturn) scheduleWebCamUpdate();
}

void KXUpdater::loadWebCamProgressPanel()
{
    // Tests a field and not the window, because the window can stay null without a toolkit and the
    // panel would then be built again on each call.
    if (webCamStatusTextField_) return;
    constexpr double width = 400, height = 122;
    webCamPanelContent_ = plat::make<plat::View>();
    webCamPanelContent_->setFrame({ 0, 0, width, height });
    webCamStatusTextField_ = plat::make<plat::Label>();
    webCamStatusTextField_->setFrame({ 20, 86, width - 40, 18 });
    webCamProgressBar_ = plat::make<plat::ProgressIndicator>();
    webCamProgressBar_->setFrame({ 20, 62, width - 40, 16 });
    webCamProgressTextField_ = plat::make<plat::Label>();
    webCamProgressTextField_->setFrame({ 20, 40, width - 40, 16 });
    webCamCancelButton_ = plat::make<plat::Button>();
    webCamCancelButton_->setTitle(panelText("Cancel"));
    // Starts at 298 and is 82 wide, so it ends at 380 and keeps the same margin of 20 as the 360
    // wide fields.
    webCamCancelButton_->setFrame({ width - 102, 8, 82, 28 });
    webCamCancelButton_->setTarget(this);
    webCamCancelButton_->setAction(plat::Sel("cancelWebCamProgressPanel:"));
    for (plat::View* view : std::initializer_list<plat::View*> { webCamStatusTextField_.get(), webCamProgressBar_.get(),
             webCamProgressTextField_.get(), webCamCancelButton_.get() })
        webCamPanelContent_->addSubview(view);
    // Without a running toolkit there is no window; the fields still follow the update.
    webCamProgressPanel_ = plat::Window::create({ 0, 0, width, height }, plat::WindowStyle::Titled);
    if (webCamProgressPanel_) {
        webCamProgressPanel_->setTitle(panelText("Webcam Database Update"));
        webCamProgressPanel_->setContentView(webCamPanelContent_.get());
    }
}

// The panel is reused between runs, so its bar, texts and start time are reset before the provider
// is asked; a progress notification may follow at once and computes its estimate from the start
// time.
void KXUpdater::startWebCamUpdate()
{
    loadWebCamProgressPanel();
    webCamProgressBar_->setIndeterminate(true);
    webCamStatusTextField_->setText(panelText("Preparing to download..."));
    webCamProgressTextField_->setText({});
    webCamProgressStartTime_ = nowSince1970();

    KXWebCamDataProvider* provider = KXWebCamDataProvider::sharedWebCamDataProvider();
    plat::Application* application = plat::Application::sharedIfMade();
    // Without a window or application there is nothing to run modally: the request is sent and the
    // call returns, and webCamRunning_ stays false, which is how Cancel knows to tell the service
    // directly.
    if (!webCamProgressPanel_ || !application) {
        provider->update(uniqueIdentifier_);
        return;
    }
    // The modal run waits for events between turns (the progress notifications come in on the
    // main loop); Cancel ends it with 0, the service's last notification with 1.
    plat::Ref<KXUpdater> keep(this);
    // Set before the request, so that an end notification arriving during update() can clear it.
    // The modal run is then skipped; started after the last notification, it would have nothing
    // but Cancel to end it.
    webCamRunning_ = true;
    provider->update(uniqueIdentifier_);
    const int code = webCamRunning_ ? application->runModalForWindow(webCamProgressPanel_.get()) : kWebCamEnded;
    webCamRunning_ = false;
    webCamProgressPanel_->orderOut();
    // The service is told to stop after the modal run is over and the panel hidden. Its Terminated
    // notification then finds webCamRunning_ false and has no run left to stop.
    if (code == kWebCamCancelled) provider->terminateUpdate(uniqueIdentifier_);
}

void KXUpdater::stopWebCamRun(int code)
{
    // Clearing the flag first makes a repeated call harmless: it hides the panel again but does
    // not stop a modal run a second time, which by then could be an alert's.
    if (webCamRunning_) {
        webCamRunning_ = false;
        if (plat::Application* application = plat::Application::sharedIfMade()) application->stopModalWithCode(code);
    }
    if (webCamProgressPanel_) webCamProgressPanel_->orderOut();
}

void KXUpdater::cancelWebCamProgressPanel(plat::Object*)
{
    if (!webCamRunning_) {
        // Without a modal run (no display) the service is told at once.
        KXWebCamDataProvider::sharedWebCamDataProvider()->terminateUpdate(uniqueIdentifier_);
        return;
    }
    stopWebCamRun(kWebCamCancelled);
}

std::string KXUpdater::webCamProgressText(uint32_t received, uint32_t expected, double elapsed)
{
    // Leaves before the division by zero received bytes, and before the unsigned subtraction below
    // could wrap when received exceeds expected.
    if (received == 0 || received >= expected) return {};
    // Assumes the average speed so far holds. With 10 MB of 40 MB after 50 seconds, 30 MB remain,
    // so 50 * 30 / 10 gives 150 seconds.
    const double remaining = elapsed * double(expected - received) / double(received);
    const float megabyte = std::ldexp(1.0f, -20);
    const plat::Value receivedMB(double(float(received) * megabyte));
    const plat::Value expectedMB(double(float(expected) * megabyte));
    // Written as a negated comparison so that a NaN lands here as well, as does a negative
    // estimate after the clock was set back.
    if (!(remaining >= 60)) {
        return plat::format(panelText("%.2f MB of %.2f MB - Less than a minute"), { receivedMB, expectedMB });
    }
    // Nearest minute, halves to the even one.
    const int saved = std::fegetround();
    // std::nearbyint follows the current rounding mode, so the mode is set for this one call and
    // then restored for the rest of the thread. 150 seconds are 2.5 minutes and round to 2, 210
    // seconds are 3.5 and round to 4. The cap at the int maximum keeps the conversion below
    // defined.
    std::fesetround(FE_TONEAREST);
    const double minutes = std::nearbyint(std::min(remaining / 60, double(std::numeric_limits<int>::max())));
    std::fesetround(saved);
    const int n = int(minutes);
    if (n == 1) return plat::format(panelText("%.2f MB of %.2f MB - About 1 minute"), { receivedMB, expectedMB });
    return plat::format(panelText("%.2f MB of %.2f MB - About %i minutes"), { receivedMB, expectedMB, n });
}

void KXUpdater::webCamUpdateNotificationProgress(const plat::DistributedNotification& notification)
{
    if (!isOurs(notification) || !notification.userInfo.isDictionary()) return;
    // Builds the fields if no update was started through startWebCamUpdate, so the lines below can
    // use them without null tests.
    loadWebCamProgressPanel();
    const plat::Dictionary& info = notification.userInfo.asDictionary();
    // Brings a count into the range webCamProgressText takes: unreadable or negative values become
    // 0, and larger ones are capped at 4294967295.
    auto count = [&](const char* key) -> uint32_t {
        const std::optional<int64_t> v = integerOfValue(info[key]);
        if (!v || *v < 0) return 0;
        return uint32_t(std::min<int64_t>(*v, std::numeric_limits<uint32_t>::max()));
    };
    const uint32_t expected = count("WCDPExpectedContentLength");
    const uint32_t received = count("WCDPReceivedContentLength");
    // Equal counts, including 0 and 0, skip this branch and show the "Updating..." state, in which
    // no share of the work can be measured.
    if (received < expected) {
        webCamProgressBar_->setIndeterminate(false);
        webCamProgressBar_->setMaxValue(expected);
        webCamProgressBar_->setDoubleValue(received);
        webCamStatusTextField_->setText(panelText("Downloading data..."));
        webCamProgressTextField_->setText(
            webCamProgressText(received, expected, nowSince1970() - webCamProgressStartTime_));
        return;
    }
    webCamProgressBar_->setIndeterminate(true);
    webCamStatusTextField_->setText(panelText("Updating..."));
    // A fixed text, since webCamProgressText gives an empty one once everything has been received.
    webCamProgressTextField_->setText(panelText("Less than a minute"));
}

void KXUpdater::webCamUpdateNotificationComplete(const plat::DistributedNotification& notification)
{
    if (!isOurs(notification)) return;
    // The update's own modal run is ended and its panel hidden before the alert starts a modal run
    // of its own.
    stopWebCamRun(kWebCamEnded);
    plat::Ref<KXAlert> alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("Webcam database was updated successfully"));
    alert->setInformativeText(KXAlertsText("Your copy of Webcam database is up to date."));
    alert->addButtonWithTitle(KXAlertsText("OK"));
    alert->setIcon(webCamServiceImage_.get());
    alert->runModal();
}

void KXUpdater::webCamUpdateNotificationFailed(const plat::DistributedNotification& notification)
{
    if (!isOurs(notification)) return;
    stopWebCamRun(kWebCamEnded);
    plat::Ref<KXAlert> alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("Cannot update Webcam database"));
    alert->setInformativeText(
        KXAlertsText("An error occurred updating webcam database. Click try Again to start "
                     "updating again. If this does not help, submit a Tech Support request. To do "
                     "this, select the Quorvane Tech Support from the Help menu."));
    alert->addButtonWithTitle(KXAlertsText("Try Again"));
    alert->addButtonWithTitle(KXAlertsText("Cancel"));
    alert->setIcon(webCamServiceImage_.get());
    // Try Again schedules the update for a later turn instead of calling it, because this handler
    // can be running inside the modal run of the startWebCamUpdate that just failed.
    if (alert->runModal() == KXAlert::FirstButtonReturn) scheduleWebCamUpdate();
}

void KXUpdater::webCamUpdateNotificationTerminated(const plat::DistributedNotification& notification)
{
    if (!isOurs(notification)) return;
    // Ends without an alert: after Cancel the user already knows, and the panel is already hidden.
    stopWebCamRun(kWebCamEnded);
}

// MARK: - Tests

void KXUpdater::setCheckStarterForTesting(std::function<void(const std::string&, const std::string&)> starter)
{
    // Takes effect for checks that start afterwards, including one already scheduled, because the
    // starter is looked up when the check starts.
    checkStarter() = std::move(starter);
}

bool KXUpdater::automaticCheckHasRun() { return automaticCheckRan; }

void KXUpdater::resetAutomaticCheckForTesting() { automaticCheckRan = false; }
