/*
 * Keeps one web page renderer per camera ID, shared by all users of that camera, together with
 * what a validation service last said about the camera's page size and clip. Registering a user
 * creates or restarts the renderer and gives the user its own refresh timer, which announces
 * updates that the renderer reported in the meantime. When the last user leaves, a delayed timer
 * stops the renderer, and registering again before then cancels it. Validation runs separately
 * through distributed notifications and needs no renderer, but stores its results in the same
 * entries. Users are held by address only, so their records must go before they do.
 */
#include "deckcore/media/KXWebCamRendererRegister.h"

#include "deckcore/media/KXWebPageRenderer.h"
#include "deckcore/util/errors/KXArchivedError.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXWebCamDataProvider.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <algorithm>
#include <glib.h>

const char* const KXWebCamValidityStateDidChangeNotification = "KXWebCamValidityStateDidChangeNotification";
const char* const KXWebCamDidRefreshNotification = "KXWebCamDidRefreshNotification";
const char* const WCDPWebCamIsValidNotification = "WCDPWebCamIsValidNotification";
const char* const WCDPWebCamIsInvalidNotification = "WCDPWebCamIsInvalidNotification";
const char* const WCDPPageSizeKey = "PageSize";
const char* const WCDPClipRectKey = "ClipRect";
const char* const WCDPErrorDataKey = "ErrorData";
const char* const KXWebCamIDKey = "WebCamID";
const char* const KXWebCamRendererSkipValidationKey = "KXWebCamRendererSkipValidation";

// The protocol lets the register be handed to a user's registerWeakReferencer; a dying user then
// reports through dereferenceObject.
QUOR_DEFINE_CLASS(
    KXWebCamRendererRegister, "KXWebCamRendererRegister", [](plat::Class& c) { c.adopt(KXWeakReferencer::protocol()); })

namespace {

// Errors of the service that are worth the user's attention: above 590026, except 590029.
bool isReportedServiceError(int64_t code) { return code > 590026 && code != 590029; }

// A request can be made from an address of the URI form.
bool canMakeRequest(const std::string& url)
{
    return !url.empty() && g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr);
}

// No area: a width or height not above zero (or not a number).
bool isEmptyRect(const plat::Rect& rect) { return !(rect.size.width > 0) || !(rect.size.height > 0); }

// The pointer leads into `userInfo` and lives no longer than it does. Null stands for a missing
// key, a value that is not a string, or a `userInfo` that is not a dictionary, so callers need one
// test for all three.
const std::string* textIn(const plat::Value& userInfo, const char* key)
{
    if (!userInfo.isDictionary()) return nullptr;
    const plat::Value* value = userInfo.asDictionary().find(key);
    return value && value->isString() ? &value->asString() : nullptr;
}

} // namespace

KXWebCamRendererRegister* KXWebCamRendererRegister::sharedWebCamRendererRegister()
{
    QUOR_ASSERT_MAIN_THREAD("KXWebCamRendererRegister");
    // The reference is given up on purpose: the shared register is never released, so its timers
    // and observers can rely on `this` until the process ends.
    static KXWebCamRendererRegister* shared = plat::make<KXWebCamRendererRegister>().leak();
    return shared;
}

KXWebCamRendererRegister::KXWebCamRendererRegister()
{
    auto& distributed = plat::DistributedNotificationCenter::defaultCenter();
    // No object is given to filter on, because answers for every camera are wanted; the handlers
    // read the camera ID from the notification's object.
    distributed.addObserver(
        this, [this](const plat::DistributedNotification& n) { webCamClipInfoValidatingComplete(n); },
        std::string(WCDPWebCamIsValidNotification), std::nullopt, plat::NotificationSuspensionBehavior::Hold);
    distributed.addObserver(
        this, [this](const plat::DistributedNotification& n) { webCamClipInfoValidatingFailed(n); },
        std::string(WCDPWebCamIsInvalidNotification), std::nullopt, plat::NotificationSuspensionBehavior::Hold);
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification& n) { rendererDidUpdate(n); }, KXWebPageDidUpdateNotification);
}

KXWebCamRendererRegister::~KXWebCamRendererRegister()
{
    plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    // The callbacks of these timers capture a bare `this`, and the run loop holds the timers too,
    // so dropping the list would not stop them.
    for (RemovalTimer& removal : unregisterTimers_) removal.timer->invalidate();
    // The refresh timers call back into the register, and the users must not tell a register
    // that is gone.
    for (auto& [camID, entry] : renderersInfo_) removeRecordsOfUser(entry, 0, true);
}

// Looks up without creating, unlike `renderersInfo_[camID]`, so the queries leave no empty entries
// behind. Null when the camera is unknown.
const KXWebCamRendererRegister::Entry* KXWebCamRendererRegister::entryFor(const std::string& camID) const
{
    auto it = renderersInfo_.find(camID);
    return it == renderersInfo_.end() ? nullptr : &it->second;
}

// Answers the camera's renderer, or null without a camera ID or user, or when there is no renderer
// yet and the URL is unusable. For an existing renderer `url` and `pageSize` are ignored: the
// first registration decided them. A user that registers twice gets two records, and unregistering
// removes both.
KXWebPageRenderer* KXWebCamRendererRegister::registeredWebPageRendererForCamIDPageURLPageSizeRefreshRateUser(
    const std::string& camID, const std::string& url, plat::Size pageSize, float refreshRate,
    KXWeaklyReferencedObject* user)
{
    QUOR_ASSERT_MAIN_THREAD("KXWebCamRendererRegister");
    if (camID.empty() || !user) return nullptr;
    Entry& entry = renderersInfo_[camID];
    const uintptr_t identity = reinterpret_cast<uintptr_t>(user);
    if (plat::Ref<KXWebPageRenderer> renderer = entry.renderer) {
        if (entry.users.empty()) cancelScheduledRemovalOfWebPageRendererForCamID(camID);
        user->registerWeakReferencer(this);
        entry.users.push_back({ identity, nullptr });
        // A renderer whose removal delay ran out was stopped but kept, so it has to be started
        // again here.
        if (renderer->loadState() == KXWebPageRenderer::Stopped) renderer->startLoading();
    } else if (canMakeRequest(url)) {
        auto made = plat::make<KXWebPageRenderer>(url, pageSize, refreshRate);
        made->startLoading();
        entry.renderer = made;
        user->registerWeakReferencer(this);
        // A list left from before (records of users that went with no renderer) is replaced.
        entry.users = { UserRecord { identity, nullptr } };
    }
    // This must follow the adding of the record, since it searches the entry's users for this one.
    // Without a renderer, or with a rate not above 0, it does nothing and the user has no timer.
    setNewRefreshRateUserWebPageRendererWithCamID(refreshRate, user, camID);
    // The entry is still there: entries are never removed.
    return renderersInfo_[camID].renderer.get();
}

// Works in two steps: the matching records are first moved out of the list, then their timers are
// stopped and their users told. A user that calls back into the register meanwhile finds its
// records already gone. `unregister` is false when the user itself announced its end and needs no
// answer.
void KXWebCamRendererRegister::removeRecordsOfUser(Entry& entry, uintptr_t user, bool unregister)
{
    // `user` 0 stands for every user.
    std::vector<UserRecord> removed;
    std::erase_if(entry.users, [&](UserRecord& record) {
        if (user && record.user != user) return false;
        removed.push_back(std::move(record));
        return true;
    });
    for (UserRecord& record : removed) {
        if (record.refreshTimer) record.refreshTimer->invalidate();
        if (unregister) reinterpret_cast<KXWeaklyReferencedObject*>(record.user)->unregisterWeakReferencer(this);
    }
}

// Callers know the renderer rather than the camera, so the entry is found by comparing renderer
// pointers. A null user removes nothing but still schedules the removal if nobody uses the
// renderer.
void KXWebCamRendererRegister::unregisterWebPageRendererUser(
    KXWebPageRenderer* renderer, KXWeaklyReferencedObject* user)
{
    QUOR_ASSERT_MAIN_THREAD("KXWebCamRendererRegister");
    if (!renderer) return;
    auto it = std::find_if(renderersInfo_.begin(), renderersInfo_.end(),
        [&](const auto& item) { return item.second.renderer.get() == renderer; });
    if (it == renderersInfo_.end()) return;
    if (user) removeRecordsOfUser(it->second, reinterpret_cast<uintptr_t>(user), true);
    if (it->second.users.empty()) scheduleRemovalOfWebPageRendererForCamID(it->first);
}

// The rate is a timer interval, so a smaller value means more frequent refreshes. The renderer
// gets the smallest interval among its users: with users at 60 and 15 it runs at 15, and if the
// second changes to 30 it runs at 30.
void KXWebCamRendererRegister::setNewRefreshRateUserWebPageRendererWithCamID(
    float refreshRate, KXWeaklyReferencedObject* user, const std::string& camID)
{
    QUOR_ASSERT_MAIN_THREAD("KXWebCamRendererRegister");
    // Written as a negated comparison so that a rate that is not a number is turned away too.
    if (!user || camID.empty() || !(refreshRate > 0)) return;
    auto it = renderersInfo_.find(camID);
    if (it == renderersInfo_.end() || !it->second.renderer) return;
    Entry& entry = it->second;
    const uintptr_t identity = reinterpret_cast<uintptr_t>(user);
    double smallest = 0;
    for (UserRecord& record : entry.users) {
        if (record.user == identity) {
            // Without this the old timer would stay in the run loop and the user would be served
            // at both rates.
            if (record.refreshTimer) record.refreshTimer->invalidate();
            // The callback outlives this call, so it owns a copy of the ID. It carries the user as
            // a plain number, which keeps nothing alive; refreshOnTimer checks that the record
            // still exists before using it.
            const std::string cam = camID;
            record.refreshTimer = plat::Timer::make(plat::Clock::now(), refreshRate,
                [this, cam, identity](plat::Timer* timer) { refreshOnTimer(timer, cam, identity); });
            plat::RunLoop* loop = plat::RunLoop::current();
            loop->addTimer(record.refreshTimer.get(), plat::DefaultRunLoopMode);
            // The second mode keeps refreshes coming while a modal panel is running.
            loop->addTimer(record.refreshTimer.get(), plat::ModalPanelRunLoopMode);
        }
        // A user without a rate of its own asks for none.
        if (!record.refreshTimer) continue;
        const double interval = record.refreshTimer->timeInterval();
        if (smallest == 0 || interval < smallest) smallest = interval;
    }
    // The comparison is made on the narrowed value that would be handed over, so an unchanged rate
    // does not disturb the renderer.
    if (smallest > 0 && float(smallest) != entry.renderer->refreshRate())
        entry.renderer->setRefreshRate(float(smallest));
}

void KXWebCamRendererRegister::refreshOnTimer(plat::Timer* timer, const std::string& camID, uintptr_t user)
{
    const Entry* entry = entryFor(camID);
    if (!entry) return;
    // The record may have gone while the timer waited to fire.
    if (std::none_of(entry->users.begin(), entry->users.end(), [&](const UserRecord& r) { return r.user == user; }))
        return;
    if (!entry->lastUpdateDate) {
        // Not refreshed yet: ask again soon.
        timer->setFireDate(plat::Date { plat::Clock::now().sinceReferenceDate + noRefreshYetRetryInterval });
        return;
    }
    // Only an update newer than one interval before the fire date is announced, so a page that
    // stopped updating is not reported again and again. With a fire date of 1000 and an interval
    // of 60 the window starts at 940: an update at 950 is posted, one at 930 is not.
    const double lastWindowStart = timer->fireDate().sinceReferenceDate - timer->timeInterval();
    if (entry->lastUpdateDate->sinceReferenceDate > lastWindowStart) {
        // The user is the notification's object, so each user can observe just its own refreshes.
        // Turning the number back into a pointer is allowed here because its record was found
        // above.
        plat::NotificationCenter::defaultCenter().postNotificationName(KXWebCamDidRefreshNotification,
            reinterpret_cast<KXWeaklyReferencedObject*>(user),
            plat::Value(plat::Dictionary { { KXWebCamIDKey, plat::Value(camID) } }));
    }
}

// Records when a camera's renderer last updated; the users' timers read that date later, so
// nothing is posted from here. Updates of renderers the register does not hold match no entry and
// are ignored.
void KXWebCamRendererRegister::rendererDidUpdate(const plat::Notification& notification)
{
    for (auto& [camID, entry] : renderersInfo_) {
        if (entry.renderer && entry.renderer.get() == notification.object()) {
            entry.lastUpdateDate = plat::Clock::now();
            return;
        }
    }
}

void KXWebCamRendererRegister::reloadWebCamWithID(const std::string& camID)
{
    QUOR_ASSERT_MAIN_THREAD("KXWebCamRendererRegister");
    if (camID.empty()) return;
    auto it = renderersInfo_.find(camID);
    if (it == renderersInfo_.end()) return;
    Entry& entry = it->second;
    if (entry.renderer) entry.renderer->reload();
    // With the date cleared, refreshOnTimer sees the camera as not refreshed yet and keeps
    // retrying at the short interval.
    entry.lastUpdateDate.reset();
    if (!entry.renderer) return;
    const plat::Date now = plat::Clock::now();
    // Firing at once starts that retrying, so users hear of the reloaded page soon after it
    // arrives instead of after their full interval.
    for (UserRecord& record : entry.users)
        if (record.refreshTimer) record.refreshTimer->setFireDate(now);
}

// Called for an object that is going away; its address is only compared, never followed.
// Scheduling changes `unregisterTimers_` alone, so the walk over the entries stays valid.
void KXWebCamRendererRegister::dereferenceObject(KXWeaklyReferencedObject* object)
{
    const uintptr_t identity = reinterpret_cast<uintptr_t>(object);
    if (!identity) return;
    for (auto& [camID, entry] : renderersInfo_) {
        // Every record of the object goes: one left behind would name a freed object.
        removeRecordsOfUser(entry, identity, false);
        if (entry.users.empty()) scheduleRemovalOfWebPageRendererForCamID(camID);
    }
}

void KXWebCamRendererRegister::scheduleRemovalOfWebPageRendererForCamID(const std::string& camID)
{
    // At most one removal is pending per camera; a second request keeps the first deadline.
    if (std::any_of(unregisterTimers_.begin(), unregisterTimers_.end(),
            [&](const RemovalTimer& removal) { return removal.camID == camID; }))
        return;
    const std::string cam = camID;
    auto timer = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate + removalDelay }, 0,
        [this, cam](plat::Timer* fired) { rendererDidLiveEnough(fired, cam); });
    // Unlike the refresh timers, this one is added to the default mode only.
    plat::RunLoop::current()->addTimer(timer.get(), plat::DefaultRunLoopMode);
    unregisterTimers_.push_back({ camID, std::move(timer) });
}

void KXWebCamRendererRegister::cancelScheduledRemovalOfWebPageRendererForCamID(const std::string& camID)
{
    auto it = std::find_if(unregisterTimers_.begin(), unregisterTimers_.end(),
        [&](const RemovalTimer& removal) { return removal.camID == camID; });
    if (it == unregisterTimers_.end()) return;
    // Erasing the record alone would not be enough, since the run loop keeps the timer and would
    // still fire it.
    it->timer->invalidate();
    unregisterTimers_.erase(it);
}

void KXWebCamRendererRegister::rendererDidLiveEnough(plat::Timer* timer, const std::string& camID)
{
    // The timer stays alive until its firing ends (the run loop holds it meanwhile).
    plat::Ref<plat::Timer> keep(timer);
    // The record goes first: left in the list, it would make
    // scheduleRemovalOfWebPageRendererForCamID believe a removal is still pending and refuse the
    // next one.
    std::erase_if(unregisterTimers_, [&](const RemovalTimer& removal) { return removal.timer.get() == timer; });
    auto it = renderersInfo_.find(camID);
    if (it == renderersInfo_.end()) return;
    // The entry and its stopped renderer stay: a later registration starts the same renderer.
    if (plat::Ref<KXWebPageRenderer> renderer = it->second.renderer) renderer->stopLoading();
}

// The message names the camera but not the outcome. Callers therefore store the new state before
// calling, so that a listener asking validityStateForWebCamWithID gets the new answer.
void KXWebCamRendererRegister::postValidityStateDidChange(const std::string& camID)
{
    plat::DistributedNotificationCenter::defaultCenter().postNotificationName(
        KXWebCamValidityStateDidChangeNotification, camID, {}, false);
}

void KXWebCamRendererRegister::validateWebCamWithIDPageSizeClipRect(
    const std::string& camID, plat::Size pageSize, const plat::Rect& clipRect)
{
    QUOR_ASSERT_MAIN_THREAD("KXWebCamRendererRegister");
    const plat::Value skip
        = KXExecutableResourceProvider::sharedInstance()->objectForInfoDictionaryKey(KXWebCamRendererSkipValidationKey);
    // When the executable's info dictionary sets the flag, a usable size and clip are accepted
    // without asking the service. The clip is stored as given, without the flip that service
    // answers go through.
    if (skip.isNumber() && skip.asBool() && pageSize.width != 0 && pageSize.height != 0 && !isEmptyRect(clipRect)) {
        Entry& entry = renderersInfo_[camID];
        entry.validityState = true;
        entry.pageSize = pageSize;
        entry.clipRect = clipRect;
        postValidityStateDidChange(camID);
        return;
    }
    if (camID.empty()) return;
    // The state becomes undetermined until the service answers, while page size and clip keep
    // their last values. No entry is created for an unknown camera, which reads as undetermined
    // anyway.
    if (auto it = renderersInfo_.find(camID); it != renderersInfo_.end()) it->second.validityState.reset();
    postValidityStateDidChange(camID);
    // Asked last, so that the undetermined state is announced before any answer can arrive; the
    // answer comes through the two distributed notifications.
    KXWebCamDataProvider::sharedWebCamDataProvider()->validateClipForWebCam(camID);
}

void KXWebCamRendererRegister::webCamClipInfoValidatingComplete(const plat::DistributedNotification& notification)
{
    const std::string& camID = notification.object;
    // An answer about no camera would land on the entry no camera reads.
    if (camID.empty()) return;
    const std::string* sizeText = textIn(notification.userInfo, WCDPPageSizeKey);
    const std::string* clipText = textIn(notification.userInfo, WCDPClipRectKey);
    // Missing text yields a size without area, which the test below treats as an invalid camera.
    const plat::Size size = sizeText ? KXSizeFromString(*sizeText) : plat::Size {};
    // Not const because its origin is converted below: on a page 1000 high, a clip 200 high that
    // starts 100 from the top gets y = 1000 - 100 - 200 = 700 from the bottom.
    plat::Rect clip = clipText ? KXRectFromString(*clipText) : plat::Rect {};
    Entry& entry = renderersInfo_[camID];
    // A page of no area, or one turned inside out, holds no picture either.
    if (!(size.width > 0) || !(size.height > 0) || isEmptyRect(clip)) {
        // Only the state changes; size and clip of an earlier valid answer remain.
        entry.validityState = false;
    } else {
        // The service measures from the page's top left; the register keeps the bottom-left form.
        clip.origin.y = size.height - clip.origin.y - clip.size.height;
        entry.validityState = true;
        entry.pageSize = size;
        entry.clipRect = clip;
    }
    postValidityStateDidChange(camID);
}

void KXWebCamRendererRegister::webCamClipInfoValidatingFailed(const plat::DistributedNotification& notification)
{
    const std::string& camID = notification.object;
    if (camID.empty()) return;
    // The camera is marked invalid and announced before the error is looked at, so an absent or
    // unreadable error affects only what is presented, not the state.
    renderersInfo_[camID].validityState = false;
    postValidityStateDidChange(camID);
    if (!notification.userInfo.isDictionary()) return;
    const plat::Value* data = notification.userInfo.asDictionary().find(WCDPErrorDataKey);
    if (!data || !data->isData()) return;
    std::optional<plat::Error> error = KXArchivedError::errorFromArchiveData(data->asData());
    if (error && isReportedServiceError(error->code)) reportError(plat::make<KXError>(*error).get());
}

void KXWebCamRendererRegister::reportError(KXError* error)
{
    if (error) KXPresentError(error);
}

// An unknown camera and one whose check is still running both read as undetermined.
KXWebCamValidity KXWebCamRendererRegister::validityStateForWebCamWithID(const std::string& camID) const
{
    const Entry* entry = camID.empty() ? nullptr : entryFor(camID);
    if (!entry || !entry->validityState) return KXWebCamValidityUndetermined;
    return *entry->validityState ? KXWebCamValidityValid : KXWebCamValidityInvalid;
}

// Answers the last accepted size even if the camera has since become invalid or undetermined, so
// callers that care must ask for the validity too. An empty size means none was ever accepted.
plat::Size KXWebCamRendererRegister::pageSizeForWebCamWithID(const std::string& camID) const
{
    const Entry* entry = camID.empty() ? nullptr : entryFor(camID);
    return entry && entry->pageSize ? *entry->pageSize : plat::Size {};
}

// In bottom-left coordinates when it came from the service; like the page size, it outlasts a
// later failed validation.
plat::Rect KXWebCamRendererRegister::clipRectForWebCamWithID(const std::string& camID) const
{
    const Entry* entry = camID.empty() ? nullptr : entryFor(camID);
    return entry && entry->clipRect ? *entry->clipRect : plat::Rect {};
}

// Counts records, so a user registered twice counts twice.
size_t KXWebCamRendererRegister::userCountForWebCamWithID(const std::string& camID) const
{
    const Entry* entry = entryFor(camID);
    return entry ? entry->users.size() : 0;
}

// True from the scheduling until the timer fires or a new registration cancels it.
bool KXWebCamRendererRegister::hasScheduledRemovalForWebCamWithID(const std::string& camID) const
{
    return std::any_of(unregisterTimers_.begin(), unregisterTimers_.end(),
        [&](const RemovalTimer& removal) { return removal.camID == camID; });
}
