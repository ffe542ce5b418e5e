#include "deckcore/util/threads/KXPlaybackClock.h"

#include "platform/foundation/Clock.h"
#include "platform/runtime/Value.h"

namespace {

std::function<double()>& source()
{
    static std::function<double()> current;
    return current;
}

} // namespace

double KXPlaybackClock::now()
{
    if (source()) return source()();
    // The process clock, so that a test running timers in virtual time moves the players too.
    return plat::Clock::now().sinceReferenceDate;
}

KXPlaybackClock::Override::Override(std::function<double()> replacement)
    : previous_(std::move(source()))
{
    source() = std::move(replacement);
}

KXPlaybackClock::Override::~Override() { source() = std::move(previous_); }
