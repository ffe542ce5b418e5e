// Placeholder until the timers land: no timer runs.
#include "deckcore/actions/KXAutomaticTimerActionsExecutionManager.h"

QUOR_DEFINE_CLASS(
    KXAutomaticTimerActionsExecutionManager, "KXAutomaticTimerActionsExecutionManager", [](plat::Class& c) {
        c.setFactory([]() -> plat::Object* { return new KXAutomaticTimerActionsExecutionManager(); });
    })

struct KXAutomaticTimerActionsExecutionManager::Impl { };

KXAutomaticTimerActionsExecutionManager::KXAutomaticTimerActionsExecutionManager() = default;
KXAutomaticTimerActionsExecutionManager::~KXAutomaticTimerActionsExecutionManager() = default;
void KXAutomaticTimerActionsExecutionManager::runAutomaticTimerActionsForStackWithContextActionEvent(
    KXStack*, KXActionExecutionContext*, KXActionEvent*)
{
}
void KXAutomaticTimerActionsExecutionManager::runAutomaticActionTimersForCardWithContextActionEvent(
    KXCard*, KXActionExecutionContext*, KXActionEvent*)
{
}
void KXAutomaticTimerActionsExecutionManager::startAutomaticTimerActionsForObjectWithContextDelayActionEvent(
    plat::Object*, KXActionExecutionContext*, double, KXActionEvent*)
{
}
void KXAutomaticTimerActionsExecutionManager::startAutomaticTimerActionsForObjectWithContextDelayActionEventRequestor(
    plat::Object*, KXActionExecutionContext*, double, KXActionEvent*, plat::Object*)
{
}
void KXAutomaticTimerActionsExecutionManager::pauseAutomaticTimer() { }
void KXAutomaticTimerActionsExecutionManager::resumeAutomaticTimer() { }
bool KXAutomaticTimerActionsExecutionManager::isPaused() const { return false; }
void KXAutomaticTimerActionsExecutionManager::stopAllAutomaticActionTimersForCard(KXCard*) { }
void KXAutomaticTimerActionsExecutionManager::stopAllAutomaticActionTimers() { }
bool KXAutomaticTimerActionsExecutionManager::isAutomaticTimerActionsForCardRunning() const { return false; }
bool KXAutomaticTimerActionsExecutionManager::isAutomaticTimerActionsForStackRunning() const { return false; }
bool KXAutomaticTimerActionsExecutionManager::isRunningAutomaticTimer() const { return false; }
void KXAutomaticTimerActionsExecutionManager::actionQueueDidSetupDelayTimer(KXActionQueue*, plat::Timer*) { }
