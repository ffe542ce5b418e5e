// The process-wide keeper of web page renderers for web cameras: one renderer per camera
// identifier, shared by every web page object that shows that camera, each object being one
// user of the renderer with a refresh rate of its own. It keeps each camera's validity, page
// size and picture region as the webcam database service reports them (asked through
// KXWebCamDataProvider), tells each user when the shared page refreshed, at that user's own rate,
// and stops a renderer 30 s after its last user went (the stopped renderer stays, so that showing
// the camera again needs no new page).
//
// Users are held without a reference: the register is each user's weak referencer and drops
// the user's records when it goes. Notices:
// - observed on the distributed centre: "WCDPWebCamIsValidNotification" (object the camera, user
//   info "PageSize" and "ClipRect" as size and rectangle text, the rectangle with its origin at
//   the page's top left) and "WCDPWebCamIsInvalidNotification" (optionally "ErrorData", a keyed
//   archive of an error);
// - observed locally: "KXWebPageDidUpdateNotification" of the renderers;
// - posted on the distributed centre: "KXWebCamValidityStateDidChangeNotification" (object the
//   camera), whenever a camera's validity may have changed;
// - posted locally: "KXWebCamDidRefreshNotification" (object the user, "WebCamID" the camera).
//
// Main thread only. Users' refresh timers run in the default and modal-panel modes, removal
// timers in the default mode.
#pragma once

#include "deckcore/util/objects/KXWeaklyReferencedObject.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plat {
struct DistributedNotification;
class Notification;
} // namespace plat

class KXError;
class KXWebPageRenderer;

extern const char* const KXWebCamValidityStateDidChangeNotification;
extern const char* const KXWebCamDidRefreshNotification;
extern const char* const WCDPWebCamIsValidNotification;
extern const char* const WCDPWebCamIsInvalidNotification;
extern const char* const WCDPPageSizeKey;
extern const char* const WCDPClipRectKey;
extern const char* const WCDPErrorDataKey;
// The camera identifier in the refresh notice's user info.
extern const char* const KXWebCamIDKey;
// The Info.plist key (boolean): trust the page size and region the caller gives.
extern const char* const KXWebCamRendererSkipValidationKey;

enum KXWebCamValidity : int32_t {
    KXWebCamValidityUndetermined = 0,
    KXWebCamValidityValid = 1,
    KXWebCamValidityInvalid = 2,
};

class KXWebCamRendererRegister : public plat::Object, public KXWeakReferencer {
    QUOR_OBJECT(KXWebCamRendererRegister, plat::Object)
public:
    // How long a renderer without users keeps loading.
    static constexpr double removalDelay = 30;
    // How soon a user is asked again while its camera's page has not refreshed yet.
    static constexpr double noRefreshYetRetryInterval = 0.25;

    // The process-wide register, made on first use and never freed.
    static KXWebCamRendererRegister* sharedWebCamRendererRegister();

    // Starts the observations. A register of its own (tests) stops them when it goes.
    KXWebCamRendererRegister();
    ~KXWebCamRendererRegister() override;

    // The camera's renderer for `user`, made (from `url`, `pageSize` and `refreshRate`) at the
    // camera's first registration and shared afterwards (later URLs and sizes are not used);
    // null for an empty identifier, no user, or when no renderer could be made from the URL.
    // The user's refresh rate is set in every case.
    KXWebPageRenderer* registeredWebPageRendererForCamIDPageURLPageSizeRefreshRateUser(const std::string& camID,
        const std::string& url, plat::Size pageSize, float refreshRate, KXWeaklyReferencedObject* user);
    // Takes every record of `user` off the renderer's camera; the last one gone schedules the stop.
    void unregisterWebPageRendererUser(KXWebPageRenderer* renderer, KXWeaklyReferencedObject* user);
    // The user's refresh timer at `refreshRate` seconds (nothing for a rate not above 0); the
    // renderer refreshes at the smallest rate of its users.
    void setNewRefreshRateUserWebPageRendererWithCamID(
        float refreshRate, KXWeaklyReferencedObject* user, const std::string& camID);
    // Reloads the camera's page; its users are asked at once, then every 0.25 s until it refreshed.
    void reloadWebCamWithID(const std::string& camID);
    // Asks the service about the camera (its validity reads undetermined until the answer), or,
    // with "KXWebCamRendererSkipValidation" set and a usable size and region, takes those.
    void validateWebCamWithIDPageSizeClipRect(
        const std::string& camID, plat::Size pageSize, const plat::Rect& clipRect);

    KXWebCamValidity validityStateForWebCamWithID(const std::string& camID) const;
    // The zero size and rectangle when none is known.
    plat::Size pageSizeForWebCamWithID(const std::string& camID) const;
    // Origin at the page's bottom left.
    plat::Rect clipRectForWebCamWithID(const std::string& camID) const;

    void dereferenceObject(KXWeaklyReferencedObject* object) override;
    // Presents the error through the error manager.
    void reportError(KXError* error);

    // The service's answers, as the distributed centre delivers them (the fuzz target calls them
    // directly with hostile user info).
    void webCamClipInfoValidatingComplete(const plat::DistributedNotification& notification);
    void webCamClipInfoValidatingFailed(const plat::DistributedNotification& notification);

    // For tests: the camera's users in registration order, and the pending removals.
    size_t userCountForWebCamWithID(const std::string& camID) const;
    bool hasScheduledRemovalForWebCamWithID(const std::string& camID) const;

private:
    struct UserRecord {
        // The user's address, the user's identity: never dereferenced unless the record is there.
        uintptr_t user = 0;
        plat::Ref<plat::Timer> refreshTimer;
    };
    struct Entry {
        plat::Ref<KXWebPageRenderer> renderer;
        std::vector<UserRecord> users;
        std::optional<plat::Date> lastUpdateDate;
        std::optional<bool> validityState;
        std::optional<plat::Size> pageSize;
        std::optional<plat::Rect> clipRect;
    };
    struct RemovalTimer {
        std::string camID;
        plat::Ref<plat::Timer> timer;
    };

    const Entry* entryFor(const std::string& camID) const;
    void removeRecordsOfUser(Entry& entry, uintptr_t user, bool unregister);
    void scheduleRemovalOfWebPageRendererForCamID(const std::string& camID);
    void cancelScheduledRemovalOfWebPageRendererForCamID(const std::string& camID);
    void rendererDidLiveEnough(plat::Timer* timer, const std::string& camID);
    void refreshOnTimer(plat::Timer* timer, const std::string& camID, uintptr_t user);
    void rendererDidUpdate(const plat::Notification& notification);
    void postValidityStateDidChange(const std::string& camID);

    // By camera identifier; the order of the walks below.
    std::map<std::string, Entry> renderersInfo_;
    std::vector<RemovalTimer> unregisterTimers_;
};
