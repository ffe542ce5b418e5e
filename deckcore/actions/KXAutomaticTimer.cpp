// Placeholder until the timers land: the settings without undo, notices or storing.
#include "deckcore/actions/KXAutomaticTimer.h"

QUOR_DEFINE_PROTOCOL(
    KXAutomaticTimerActionsEnabledAttribute, "KXAutomaticTimerActionsEnabledAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXAutomaticTimerActionsDelayAttribute, "KXAutomaticTimerActionsDelayAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXAutomaticTimerActionsDelayBetweenRepeatingActionsAttribute,
    "KXAutomaticTimerActionsDelayBetweenRepeatingActionsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_CLASS(KXAutomaticTimer, "KXAutomaticTimer", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXAutomaticTimer(); });
    c.adopt(EXKeyValueCoding::protocol());
})

plat::Ref<KXAutomaticTimer> KXAutomaticTimer::initActive(bool flag)
{
    auto timer = plat::make<KXAutomaticTimer>();
    timer->runActionsAutomatically_ = flag;
    return timer;
}

void KXAutomaticTimer::setRepeating(bool flag)
{
    if (flag) delayBetweenRepeatingActions_ = -1;
}
void KXAutomaticTimer::setRunActionsAutomatically(bool flag) { runActionsAutomatically_ = flag; }
void KXAutomaticTimer::setDelayBeforeRunActionsAutomatically(double seconds)
{
    delayBeforeRunActionsAutomatically_ = seconds;
}
void KXAutomaticTimer::setDelayBetweenRepeatingActions(double seconds) { delayBetweenRepeatingActions_ = seconds; }
plat::UndoManager* KXAutomaticTimer::undoManager() const { return nullptr; }
void KXAutomaticTimer::storeInto(plat::Dictionary&) const { }
void KXAutomaticTimer::loadFrom(const plat::Value&) { }
void KXAutomaticTimer::resolveLoadedRepeating() { }
std::vector<std::string> KXAutomaticTimer::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return {};
}
