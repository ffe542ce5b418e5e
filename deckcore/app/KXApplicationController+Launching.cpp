// The application controller's part in the launch and the termination of a program.
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/app/KXSubmitRequest.h"
#include "deckcore/app/KXSystemChecker.h"
#include "deckcore/app/KXUpdater.h"
#include "deckcore/audio/KXAudioDeviceSwapper.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/media/KXSaveOperationQueue.h"
#include "deckcore/player/KXBackgroundWindowController.h"
#include "deckcore/player/KXSystemUI.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/interface/NSMenu+EXMenu.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Format.h"
#include "platform/text/SpellChecker.h"

namespace {

// The report channel keeps at most this many unsent reports.
constexpr uint32_t ReportQueueLimit = 20;

} // namespace

plat::Dictionary KXApplicationController::applicationDefaults() const
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    plat::Dictionary defaults
        = extraDictionaryNamedInBundle("ApplicationDefaults", bundle).value_or(plat::Dictionary());
    // Every system we run on is past the one the later defaults were written for.
    if (auto later = extraDictionaryNamedInBundle("LeopardDefaults", bundle))
        for (const auto& [key, value] : *later) defaults.set(key, value);
    return defaults;
}

void KXApplicationController::applicationWillFinishLaunching()
{
    plat::UserDefaults::standardUserDefaults()->registerDefaults(applicationDefaults());
    // The menu is up before any document opens, as a program's main menu is.
    installMainMenu();
    installLegacyImportServices();
    if (KXSubmitRequest* channel = KXSubmitRequest::sharedInstance()) channel->setRequestsQueueLimit(ReportQueueLimit);
}

bool KXApplicationController::applicationShouldOpenUntitledFile() { return !isModalSessionPresent(); }

bool KXApplicationController::applicationOpenUntitledFile()
{
    // The base opens no untitled document: a launch without files reopens the most recent one
    // when the user asked for that, else nothing.
    if (plat::UserDefaults::standardUserDefaults()->integerForKey(KXStartupActionKey) != 2) return false;
    const std::vector<std::string> recent = recentDocumentURLs();
    if (recent.empty()) return false;
    return openDocumentWithContentsOfURL(recent.front(), true, nullptr) != nullptr;
}

void KXApplicationController::applicationDidFinishLaunching()
{
    checkMinSpec();
    observeSystemUIMode();
    // The desktop cover's controller follows the UI mode and our windows from now on.
    KXBackgroundWindowController::backgroundWindowController();
    // QuickTime's capture check needs nothing here: the media layer reports a version that
    // captures, so its out-of-date alert never shows. No colour panel yet.
    // The program's own name is no misspelling.
    plat::SpellChecker::shared().learnWord("Quorvane");
    if (KXSubmitRequest* channel = KXSubmitRequest::sharedInstance()) channel->submitInformation(std::nullopt);
    // A program that ended while casting left the casting device the default output or input:
    // the devices used before come back.
    KXAudioDeviceSwapper::selectAnotherDeviceIfKXDeviceIsDefault();
    // The launch-time update check, once per process when the user asked for it. The updater
    // (and the connection to the session bus it listens on) is only made then.
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    if (defaults->integerForKey(KXAutomaticProductUpdateMode) != 0
        || defaults->integerForKey(KXAutomaticWebcamUpdateMode) != 0)
        KXUpdater::sharedUpdater()->automaticCheckForUpdates();
}

void KXApplicationController::checkMinSpec()
{
    // The bundle's "MinimumRequirements.plist" names what the machine must have (the display's size and depth);
    // a shortfall raises its alert, which the user may dismiss for good.
    if (KXAbstractChecker* checker = KXSystemChecker::sharedInstance()) checker->checkMinSpec();
}

void KXApplicationController::installMainMenu()
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    const std::string path = bundle ? bundle->pathForResource("MainMenu", "plist") : std::string();
    if (path.empty()) return;
    plat::Error error;
    const plat::Value description = plat::PropertyList::readFile(path, nullptr, &error);
    if (!description.isArray()) {
        plat::log("The main menu description " + path + " is no list of items: " + error.description());
        return;
    }
    plat::Ref<plat::Menu> menu = extraMenuWithItemArrayDescription(description);
    if (menu->numberOfItems() > 0) plat::Application::shared()->setMainMenu(menu.get());
}

void KXApplicationController::observeSystemUIMode()
{
    if (observingSystemUI_) return;
    observingSystemUI_ = true;
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification&) { systemUIModeDidChange(); }, KXSystemUIModeDidChangeNotificationName);
    systemUIModeDidChange();
}

void KXApplicationController::systemUIModeDidChange()
{
    if (plat::Application* application = plat::Application::sharedIfMade())
        application->setMenuBarVisible(KXSystemUI::sharedSystemUI().menuBarVisible());
}

plat::ApplicationDelegate::TerminateReply KXApplicationController::applicationShouldTerminate()
{
    return TerminateReply::Now;
}

void KXApplicationController::applicationWillTerminate()
{
    if (KXSubmitRequest* channel = KXSubmitRequest::sharedInstance()) channel->storeUnsentRequests();
    KXNewMediaAccessor::sharedMediaAccessor()->cleanupMediaUsedByApplication();
    KXSaveOperationQueue::cleanupTempFolder();
    KXTemporaryFilesManager::clean();
}
