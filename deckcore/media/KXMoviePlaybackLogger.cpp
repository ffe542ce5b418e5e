/*
 * Turns the movie notifications posted in the process into a list of play stretches. While logging
 * is on, four observers feed handlers that come down to two moves: appending an open item with a
 * negative duration, and closing the newest item of the same movie with the time elapsed since its
 * start. The handlers share only the log, so the order in which notifications arrive decides what
 * is recorded. Each item holds a reference to its movie, so a logged movie lives at least as long
 * as its item.
 */
#include "deckcore/media/KXMoviePlaybackLogger.h"

#include "deckcore/media/KXFuzzyReals.h"
#include "deckcore/media/KXMovie.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXMoviePlaybackLogItem, "KXMoviePlaybackLogItem")
QUOR_DEFINE_CLASS(KXMoviePlaybackLogger, "KXMoviePlaybackLogger")

namespace {

double now() { return plat::Clock::now().sinceReferenceDate; }

// The movie a notification is about. A proxy's copy has the proxy as object, which is no movie:
// the original of that copy is logged already.
KXMovie* movieOf(const plat::Notification& notification) { return plat::objectCast<KXMovie>(notification.object()); }

} // namespace

// MARK: - Items

plat::Ref<KXMoviePlaybackLogItem> KXMoviePlaybackLogItem::itemWithMovie(
    KXMovie* movie, double startTime, double duration, float volume, double currentPlaybackTime)
{
    auto item = plat::make<KXMoviePlaybackLogItem>();
    item->movie_ = movie;
    item->startTime_ = startTime;
    item->duration_ = duration;
    item->volume_ = volume;
    item->currentPlaybackTime_ = currentPlaybackTime;
    return item;
}

// Defined here, where KXMovie is a complete type; the header only forward-declares it.
KXMoviePlaybackLogItem::~KXMoviePlaybackLogItem() = default;

void KXMoviePlaybackLogItem::setMovie(KXMovie* movie) { movie_ = movie; }

plat::Ref<KXMoviePlaybackLogItem> KXMoviePlaybackLogItem::copyWithStartTime(double startTime) const
{
    return itemWithMovie(movie_.get(), startTime, duration_, volume_, currentPlaybackTime_);
}

std::string KXMoviePlaybackLogItem::description() const
{
    return plat::format("<%@ start:%f duration:%f volume:%f>",
        { plat::Value(static_cast<plat::Object*>(movie_.get())), startTime_, duration_, double(volume_) });
}

// MARK: - The logger

KXMoviePlaybackLogger::~KXMoviePlaybackLogger() { stopLogging(); }

void KXMoviePlaybackLogger::startLogging()
{
    if (logging_) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    // No object is given, so movies need not be known beforehand. The callbacks capture a bare
    // this, which is why the destructor goes through stopLogging.
    center.addObserver(
        this, [this](const plat::Notification& n) { movieDidStart(n); }, KXMovieDidStartNotification);
    center.addObserver(
        this, [this](const plat::Notification& n) { movieDidStop(n); }, KXMovieDidStopNotification);
    center.addObserver(
        this, [this](const plat::Notification& n) { movieRateDidChange(n); }, KXMovieRateDidChangeNotification);
    center.addObserver(
        this, [this](const plat::Notification& n) { movieDidPlayOnce(n); }, KXMovieDidPlayOnceNotification);
    logging_ = true;
}

void KXMoviePlaybackLogger::stopLogging()
{
    if (!logging_) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    // These must stay the same four names as in startLogging, or a callback could outlive the
    // logger.
    for (const char* name : { KXMovieDidStartNotification, KXMovieDidStopNotification, KXMovieRateDidChangeNotification,
             KXMovieDidPlayOnceNotification })
        center.removeObserver(this, name);
    logging_ = false;
}

void KXMoviePlaybackLogger::logItem(KXMoviePlaybackLogItem* item)
{
    if (item) log_.emplace_back(item);
}

void KXMoviePlaybackLogger::movieDidStart(const plat::Notification& notification)
{
    KXMovie* movie = movieOf(notification);
    if (!movie) return;
    // The duration of -1 marks the item as open until movieDidStop replaces it.
    logItem(KXMoviePlaybackLogItem::itemWithMovie(movie, now(), -1, movie->volume(), movie->currentTime()).get());
}

void KXMoviePlaybackLogger::movieDidStop(const plat::Notification& notification)
{
    KXMovie* movie = movieOf(notification);
    if (!movie) return;
    // Only the newest stretch of the movie can still be open; older ones stay as they are.
    auto newest
        = std::find_if(log_.rbegin(), log_.rend(), [movie](const auto& item) { return item->movie() == movie; });
    // A movie already playing when logging began may stop without ever having been logged.
    if (newest == log_.rend()) return;
    KXMoviePlaybackLogItem& item = **newest;
    // A closed item keeps its duration when a second stop arrives. A start at 100.0 and a stop at
    // 112.5 give 12.5.
    if (item.duration() < 0) item.setDuration(now() - item.startTime());
}

void KXMoviePlaybackLogger::movieRateDidChange(const plat::Notification& notification)
{
    const plat::Value& userInfo = notification.userInfo();
    if (!userInfo.isDictionary()) return;
    const plat::Value* parameter = userInfo.asDictionary().find(KXMovieRateDidChangeNotificationParameter);
    if (!parameter || !parameter->isNumber()) return;
    // Near-zero rates are a movie coming to rest, not a playback.
    const float rate = parameter->asFloat();
    // Other rates open nothing and close nothing either; closing is left to the stop and loop
    // notifications.
    if (KXFuzzyPositive(rate)) movieDidStart(notification);
}

void KXMoviePlaybackLogger::movieDidPlayOnce(const plat::Notification& notification)
{
    // The stop must come first: after the start, the new item would be the newest and be closed at
    // once, leaving the finished one open. With a start at 100 and a loop at 130, the first item
    // gets 30 and a new one opens at 130.
    movieDidStop(notification);
    movieDidStart(notification);
}
