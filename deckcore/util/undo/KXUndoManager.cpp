/*
 * Keeps one name for the open top-level undo group and wraps the platform manager's operations
 * around it. Calls by selector reach the KXUndoManager_ methods through the class table, and these
 * finish in the platform class's own entry. Outside undo and redo, setting a name only stores and
 * schedules it; the next registration records it as an undo action first, and closing the
 * outermost group sets it once more and clears the state. Notifications go out around these steps,
 * so observers run in the middle of a registration.
 */
#include "deckcore/util/undo/KXUndoManager.h"

#include "basekit/foundation/NSUndoManager+NSEUndoManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/ValueConv.h"

namespace {

const plat::Value& argumentAt(std::span<const plat::Value> a, size_t i)
{
    // Static because the function returns a reference. An index past the end gets this null value
    // and does not read outside the span.
    static const plat::Value null;
    return i < a.size() ? a[i] : null;
}

// The platform class's entry for `name` (Basekit's, when it replaced it).
plat::Value callPlatformEntry(plat::UndoManager& manager, const char* name, std::span<const plat::Value> a)
{
    // Looked up on the platform's class object, not on the manager's own class: the entry of the
    // same name there leads back into this class and would recurse without end.
    const plat::Class::Method* method = plat::UndoManager::classObject().method(plat::Sel(name));
    if (!method) return {};
    plat::Class::Imp imp = method->imp; // a copy: it may be replaced while it runs
    return imp(manager, a);
}

const plat::Sel& realSetActionNameSelector()
{
    static const plat::Sel sel("realSetActionName:");
    return sel;
}

// The cast is unchecked and relies on the receiver being a KXUndoManager, to whose class the
// entries below are added.
KXUndoManager& self(plat::Object& o) { return static_cast<KXUndoManager&>(o); }

} // namespace

QUOR_DEFINE_CLASS(KXUndoManager, "KXUndoManager", [](plat::Class& c) {
    c.addMethod(plat::Sel("beginUndoGrouping"), plat::MethodSignature { "v16@0:8", 0, true },
        [](plat::Object& o, std::span<const plat::Value>) {
            self(o).KXUndoManager_beginUndoGrouping();
            return plat::Value();
        });
    c.addMethod(plat::Sel("setActionName:"), plat::MethodSignature { "v24@0:8@16", 1, true },
        [](plat::Object& o, std::span<const plat::Value> a) {
            self(o).KXUndoManager_setActionName(argumentAt(a, 0).asString());
            return plat::Value();
        });
    // The recorded name action calls this entry when a step is undone or redone, so it has to
    // stand under the same selector that the registrations use.
    c.addMethod(realSetActionNameSelector(), plat::MethodSignature { "v24@0:8@16", 1, true },
        [](plat::Object& o, std::span<const plat::Value> a) {
            self(o).realSetActionName(argumentAt(a, 0).asString());
            return plat::Value();
        });
    c.addMethod(plat::Sel("prepareWithInvocationTarget:"), plat::MethodSignature { "@24@0:8@16", 1, false },
        [](plat::Object& o, std::span<const plat::Value> a) {
            return plat::Value(self(o).KXUndoManager_prepareWithInvocationTarget(argumentAt(a, 0).asObject()));
        });
    c.addMethod(plat::Sel("registerUndoWithTarget:selector:object:"),
        plat::MethodSignature { "v40@0:8@16:24@32", 3, true }, [](plat::Object& o, std::span<const plat::Value> a) {
            self(o).KXUndoManager_registerUndoWithTargetSelectorObject(
                argumentAt(a, 0).asObject(), plat::fromValue<plat::Sel>(argumentAt(a, 1)), argumentAt(a, 2));
            return plat::Value();
        });
    c.addMethod(plat::Sel("isMultipleActionsNameEnabled"), plat::MethodSignature { "c16@0:8", 0, false },
        [](plat::Object& o, std::span<const plat::Value>) {
            return plat::Value(self(o).isMultipleActionsNameEnabled());
        });
    c.addMethod(plat::Sel("setMultipleActionsNameEnabled:"), plat::MethodSignature { "v20@0:8c16", 1, true },
        [](plat::Object& o, std::span<const plat::Value> a) {
            self(o).setMultipleActionsNameEnabled(argumentAt(a, 0).asBool());
            return plat::Value();
        });
})

KXUndoManager::KXUndoManager() = default;
KXUndoManager::~KXUndoManager() = default;

// MARK: Group names

void KXUndoManager::KXUndoManager_beginUndoGrouping()
{
    // Forgets a leftover name only when a new top-level group begins. At level 1 or deeper the
    // outer group's name stays, and a scheduled name stays because it belongs to the group now
    // opening.
    if (!registrationScheduled_ && groupingLevel() == 0 && multipleActionsNameEnabled_) groupActionName_.reset();
    callPlatformEntry(*this, "beginUndoGrouping", {});
}

void KXUndoManager::KXUndoManager_setActionName(const std::string& name)
{
    // The platform path below leaves groupActionName_ as it was, so a name kept earlier in the
    // group is still set again when the outermost group ends.
    if (multipleActionsNameEnabled_ && !NSEPendingActionName(this)) {
        realSetActionName(name);
        return;
    }
    const plat::Value argument(name);
    callPlatformEntry(*this, "setActionName:", { &argument, 1 });
}

void KXUndoManager::realSetActionName(const std::string& name)
{
    if (!isUndoRegistrationEnabled()) return;
    // Tested ahead of the first-name rule, so during an undo the last name given wins. Nothing is
    // registered or scheduled on this path.
    if (isUndoing()) {
        // Names the redo group when the undo's group closes.
        groupActionName_ = name;
        return;
    }
    if (groupActionName_) return; // the group's first name stays
    // A redo records the name action at once. Otherwise it waits for the next registration, so a
    // name with no change behind it leaves no undo action.
    if (isRedoing()) {
        const plat::Value arguments[]
            = { plat::Value(this), plat::toValue(realSetActionNameSelector()), plat::Value(name) };
        callPlatformEntry(*this, "registerUndoWithTarget:selector:object:", arguments);
    } else {
        registrationScheduled_ = true;
    }
    // Stored after the redo's registration: if that opens a group at level 0, beginUndoGrouping
    // clears the name, since nothing is scheduled then.
    groupActionName_ = name;
    // The open group shows the name at once (menus asked during the event); its end names it
    // again.
    const plat::Value argument(name);
    callPlatformEntry(*this, "setActionName:", { &argument, 1 });
}

// Called ahead of the caller's own registration, so the name action stands before the change it
// names. Setting "Move" and then registering two changes records name, change, change: the second
// registration finds nothing scheduled. The platform's entry is used directly, so the name action
// is not announced.
void KXUndoManager::registerScheduledGroupName()
{
    if (!registrationScheduled_) return;
    const plat::Value arguments[] = { plat::Value(this), plat::toValue(realSetActionNameSelector()),
        plat::Value(groupActionName_.value_or(std::string())) };
    // Still scheduled while the registration opens the event's group, so the name is kept.
    callPlatformEntry(*this, "registerUndoWithTarget:selector:object:", arguments);
    registrationScheduled_ = false;
    // The group that registration may have opened shows the name.
    callPlatformEntry(*this, "setActionName:", { &arguments[2], 1 });
}

void KXUndoManager::endUndoGrouping()
{
    // Level 1 means this call closes the outermost group. The name is set while that group is
    // still open to take it, and the state is cleared so that the next group starts without a
    // name. Closing an inner group, at level 2 or deeper, leaves both alone.
    if (groupingLevel() == 1 && groupActionName_) {
        const plat::Value argument(*groupActionName_);
        callPlatformEntry(*this, "setActionName:", { &argument, 1 });
        groupActionName_.reset();
        registrationScheduled_ = false;
    }
    plat::UndoManager::endUndoGrouping();
}

// MARK: Registration

plat::Object* KXUndoManager::KXUndoManager_prepareWithInvocationTarget(plat::Object* target)
{
    // Observers run inside both notifications and could drop the last reference; this one keeps
    // the manager alive until the second has been posted.
    plat::Ref<KXUndoManager> keepAlive = this;
    postNotificationWithNameWithActionTarget(KXUndoManagerWillRegisterUndoActionNotification, target);
    if (multipleActionsNameEnabled_) registerScheduledGroupName();
    const plat::Value argument(target);
    plat::Object* recorder = callPlatformEntry(*this, "prepareWithInvocationTarget:", { &argument, 1 }).asObject();
    postNotificationWithNameWithActionTarget(KXUndoManagerDidRegisterUndoActionNotification, target);
    return recorder;
}

void KXUndoManager::KXUndoManager_registerUndoWithTargetSelectorObject(
    plat::Object* target, plat::Sel selector, const plat::Value& object)
{
    plat::Ref<KXUndoManager> keepAlive = this;
    postNotificationWithNameWithActionTarget(KXUndoManagerWillRegisterUndoActionNotification, target);
    registerScheduledGroupName();
    const plat::Value arguments[] = { plat::Value(target), plat::toValue(selector), object };
    callPlatformEntry(*this, "registerUndoWithTarget:selector:object:", arguments);
    postNotificationWithNameWithActionTarget(KXUndoManagerDidRegisterUndoActionNotification, target);
}

void KXUndoManager::registerUndo(plat::Object* target, std::function<void()> action)
{
    plat::Ref<KXUndoManager> keepAlive = this;
    postNotificationWithNameWithActionTarget(KXUndoManagerWillRegisterUndoActionNotification, target);
    // While registration is off the name stays scheduled, for a later registration to record.
    if (isUndoRegistrationEnabled()) registerScheduledGroupName();
    // Closures have no entry in the class table above, so the base implementation is called
    // directly.
    plat::UndoManager::registerUndo(target, std::move(action));
    postNotificationWithNameWithActionTarget(KXUndoManagerDidRegisterUndoActionNotification, target);
}

// MARK: Removal

void KXUndoManager::removeAllActions()
{
    plat::Ref<KXUndoManager> keepAlive = this;
    plat::UndoManager::removeAllActions();
    // A name or schedule left over would attach itself to the next registration, which has nothing
    // to do with the removed actions. Both go before the notification, so an observer that
    // registers something new starts without them.
    groupActionName_.reset();
    registrationScheduled_ = false;
    postNotificationWithNameWithActionTarget(KXUndoManagerDidRemoveAllActionsNotification, nullptr);
}

void KXUndoManager::removeAllActionsWithTarget(const plat::Object* target)
{
    plat::Ref<KXUndoManager> keepAlive = this;
    // The kept name is left alone, as the open group may still hold actions of other targets.
    plat::UndoManager::removeAllActionsWithTarget(target);
    postNotificationWithNameWithActionTarget(KXUndoManagerDidRemoveAllActionsForTargetNotification, target);
}

void KXUndoManager::postNotificationWithNameWithActionTarget(const char* name, const plat::Object* target)
{
    // Drained on return, so that autoreleased objects made while posting do not live on past this
    // call.
    plat::AutoreleasePool pool;
    plat::Value userInfo;
    // A target on its way out (removing its own actions as it ends) is not named: the user info
    // would hold it.
    if (target && target->retainCount() > 0)
        userInfo = plat::Value(
            plat::Dictionary { { KXUndoManagerTargetForActionKey, plat::Value(const_cast<plat::Object*>(target)) } });
    plat::NotificationCenter::defaultCenter().postNotificationName(name, this, std::move(userInfo));
}

float KXObjectAssistantAnimationDuration() { return 0.25f; }
