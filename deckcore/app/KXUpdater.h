// The update-check controller: the process-wide owner of the two update flows.
//
// - Product updates: Updatewatch fetches the update list named by the main bundle's Info.plist
//   ("KXUpdatesDownloadURL"); the updater keeps the updates newer than the running build and
//   offers to open their download page. Started manually (checkForUpdates) or once per process
//   at launch (automaticCheckForUpdates, when the user default asks for it); an automatic check
//   reports nothing but notifications unless it found updates.
// - Webcam database updates: follows the webcam database service (KXWebCamDataProvider),
//   showing a progress panel while the service downloads and an alert with the outcome.
//
// Both flows speak over the distributed notification centre with the updater's unique identifier
// as object; notifications about any other object are ignored. The product flow's outcomes are
// repeated on the local notification centre (object null) under the library's names, so that
// menus and windows can follow a check. docs/app.md, "The update-check controller", has the
// rules for the download page's address and the progress texts.
//
// Main thread only.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <functional>
#include <string>

namespace plat {
class Button;
class Label;
class ProgressIndicator;
class View;
class Window;
} // namespace plat

// "Quorvane Updates Unique Identifier": the first half of every updater's identifier.
extern const char* const KXUpdatesUniqueIdentifierBase;
// User defaults (integers, non-zero: check automatically at launch).
extern const char* const KXAutomaticProductUpdateMode;
extern const char* const KXAutomaticWebcamUpdateMode;
// The main bundle's Info.plist key of the update list's address.
extern const char* const KXUpdatesDownloadURL;

class KXUpdater : public plat::Object {
    QUOR_OBJECT(KXUpdater, plat::Object)
public:
    // The process-wide updater, made on first use and never freed.
    static KXUpdater* sharedUpdater();

    KXUpdater();

    // "<base> <new UID>", made at init; the object of every notification sent or accepted.
    const std::string& uniqueIdentifier() const { return uniqueIdentifier_; }
    // Whether the running product check was started automatically.
    bool isInAutoUpdate() const { return isInAutoUpdate_; }

    // MARK: Product updates
    // Starts a manual check on the next turn of the run loop.
    void checkForUpdates();
    // The launch-time check: at most once per process, and only when one of the automatic modes
    // is set; a product check starts (on the next turn) only when the product mode is set.
    void automaticCheckForUpdates();
    // Asks Updatewatch for the list at the Info.plist's address, for our identifier.
    void startCheckForProductUpdates();
    // Stops the running check (Updatewatch then posts Terminated).
    void terminateUpdatesChecking();
    // The list to act on: `list` with "KXProductUpdates" replaced by its newer updates, or
    // without it when there are none (or it is no dictionary).
    static plat::Dictionary checkedDictionary(const plat::Dictionary& list);
    // The "KXProductUpdates" entry less every update whose "KXVersion" is not above the running
    // build (entries without one, or that are no dictionaries, go too); "KXDownloadPage" stays.
    static plat::Dictionary checkedProductUpdatesDictionary(const plat::Dictionary& updates);
    // Offers the updates of { "KXAllUpdates": list, "KXAutomaticProductUpdateMode": bool }.
    void showUpdatesPanelWithDictionary(const plat::Dictionary& panel);
    void updateCheckingNotificationComplete(const plat::DistributedNotification& notification);
    void updateCheckingNotificationFailed(const plat::DistributedNotification& notification);
    void updateCheckingNotificationTerminated(const plat::DistributedNotification& notification);

    // The address "Update Now" opens: the page's format with `version` in place of its one "%@"
    // ("%%" stands for "%"). Empty when the format is no string, holds no "%@" or more than one,
    // holds any other "%" directive, or the result is no http(s) address. A version of anything
    // but letters, digits, "." and "-" goes in percent-escaped.
    static std::string downloadPageAddress(const plat::Value& format, const std::string& version);
    // The running build number: the main bundle's build version read as an integer (0 without).
    static int64_t runningBuildNumber();

    // MARK: Webcam database updates
    // Shows the progress panel and asks the service to update; returns when the update ended
    // (at once without a display, where the panel's fields still follow the progress).
    void startWebCamUpdate();
    // The panel's Cancel: ends the run so that the service is told to stop.
    void cancelWebCamProgressPanel(plat::Object* sender);
    void webCamUpdateCheckingNotificationCompleteWithUpdatePresent(const plat::DistributedNotification& notification);
    void webCamUpdateNotificationComplete(const plat::DistributedNotification& notification);
    void webCamUpdateNotificationFailed(const plat::DistributedNotification& notification);
    void webCamUpdateNotificationTerminated(const plat::DistributedNotification& notification);
    void webCamUpdateNotificationProgress(const plat::DistributedNotification& notification);

    // The progress text for `received` of `expected` bytes `elapsed` seconds after the start;
    // empty before the first byte (no estimate can be made yet).
    static std::string webCamProgressText(uint32_t received, uint32_t expected, double elapsed);

    // The progress panel's parts (null until the first database update).
    plat::Window* webCamProgressPanel() const { return webCamProgressPanel_.get(); }
    plat::Label* webCamStatusTextField() const { return webCamStatusTextField_.get(); }
    plat::Label* webCamProgressTextField() const { return webCamProgressTextField_.get(); }
    plat::ProgressIndicator* webCamProgressBar() const { return webCamProgressBar_.get(); }
    plat::Button* webCamCancelButton() const { return webCamCancelButton_.get(); }
    double webCamProgressStartTime() const { return webCamProgressStartTime_; }

    // MARK: Tests
    // Replaces the call into Updatewatch (url, identifier); an empty function puts it back.
    static void setCheckStarterForTesting(std::function<void(const std::string&, const std::string&)> starter);
    // Whether the automatic check ran in this process; tests reset it.
    static bool automaticCheckHasRun();
    static void resetAutomaticCheckForTesting();

protected:
    ~KXUpdater() override;

private:
    bool isOurs(const plat::DistributedNotification& notification) const;
    void postLocal(const char* name) const;
    void loadWebCamProgressPanel();
    // Ends the database update's modal run, if one runs, with `code`, and hides the panel.
    void stopWebCamRun(int code);
    void scheduleWebCamUpdate();

    std::string uniqueIdentifier_;
    bool isInAutoUpdate_ = false;
    plat::Ref<plat::Window> webCamProgressPanel_;
    plat::Ref<plat::Label> webCamStatusTextField_;
    plat::Ref<plat::Label> webCamProgressTextField_;
    plat::Ref<plat::ProgressIndicator> webCamProgressBar_;
    plat::Ref<plat::Button> webCamCancelButton_;
    plat::Ref<plat::View> webCamPanelContent_;
    double webCamProgressStartTime_ = 0;
    bool webCamRunning_ = false;
    plat::Ref<plat::PlatformImage> webCamServiceImage_;
};
