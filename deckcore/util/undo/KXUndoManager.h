// The undo manager of every document.
//
// Two things on top of the platform's manager:
// - The first action name given inside a top-level group names the whole group: a "Move" that
//   also resizes stays "Move", whichever change names itself later. The name is also recorded
//   as an undo action of its own (calling `realSetActionName:` on the manager), so that undo and
//   redo name the steps they make again.
// - Every registration and removal is announced on the default centre, object the manager:
//   KXUndoManagerWillRegisterUndoActionNotification and ...DidRegister... around a registration
//   (by selector, by invocation proxy or by closure), ...DidRemoveAllActions... after
//   `removeAllActions` (no user info) and ...DidRemoveAllActionsForTarget... after
//   `removeAllActionsWithTarget`. Where there is a target, the user info is
//   {KXUndoManagerTargetForActionKey: target}. The edit-mode helper and the document's change
//   count (KXDocumentUndoWorkaround) and the run context listen.
//
// For `prepareWithInvocationTarget`, the did-register notification comes before the caller sends
// the message to the recorder.
//
// Multiple action names (the first-name rule and the name's own undo action) can be switched off
// (`setMultipleActionsNameEnabled`), also by name ("setMultipleActionsNameEnabled:"), as the
// edit-mode helper does around its own placeholder steps; while Basekit holds a pending name for
// the event's next group, `setActionName` is the platform's.
//
// Main thread only, like the platform's manager.
#pragma once

#include "platform/foundation/UndoManager.h"

#include <optional>
#include <string>

inline constexpr const char* KXUndoManagerWillRegisterUndoActionNotification
    = "KXUndoManagerWillRegisterUndoActionNotification";
inline constexpr const char* KXUndoManagerDidRegisterUndoActionNotification
    = "KXUndoManagerDidRegisterUndoActionNotification";
inline constexpr const char* KXUndoManagerDidRemoveAllActionsNotification
    = "KXUndoManagerDidRemoveAllActionsNotification";
inline constexpr const char* KXUndoManagerDidRemoveAllActionsForTargetNotification
    = "KXUndoManagerDidRemoveAllActionsForTargetNotification";
inline constexpr const char* KXUndoManagerTargetForActionKey = "KXUndoManagerTargetForActionKey";

class KXUndoManager : public plat::UndoManager {
    QUOR_OBJECT(KXUndoManager, plat::UndoManager)
public:
    KXUndoManager();

    bool isMultipleActionsNameEnabled() const { return multipleActionsNameEnabled_; }
    void setMultipleActionsNameEnabled(bool flag) { multipleActionsNameEnabled_ = flag; }

    // The name kept for the open top-level group.
    const std::optional<std::string>& groupActionName() const { return groupActionName_; }
    void setGroupActionName(std::optional<std::string> name) { groupActionName_ = std::move(name); }
    bool isGroupActionNameRegistrationScheduled() const { return registrationScheduled_; }

    // The first name of the group wins; see the header comment. Nothing while registration is off.
    void realSetActionName(const std::string& name);

    void endUndoGrouping() override;
    // Closures are announced like the other registrations.
    void registerUndo(plat::Object* target, std::function<void()> action) override;
    void removeAllActions() override;
    void removeAllActionsWithTarget(const plat::Object* target) override;

    // Posts `name` with the manager as object and, with a target, the user info naming it.
    void postNotificationWithNameWithActionTarget(const char* name, const plat::Object* target);

    // The class's entries for the replaceable operations it extends. Each ends in the platform
    // class's entry (which Basekit may have replaced), never in its C++ implementation.
    void KXUndoManager_beginUndoGrouping();
    void KXUndoManager_setActionName(const std::string& name);
    plat::Object* KXUndoManager_prepareWithInvocationTarget(plat::Object* target);
    void KXUndoManager_registerUndoWithTargetSelectorObject(
        plat::Object* target, plat::Sel selector, const plat::Value& object);

protected:
    ~KXUndoManager() override;

private:
    // Registers (through the platform's entry) the undo action that names the group again, when
    // one is scheduled.
    void registerScheduledGroupName();

    std::optional<std::string> groupActionName_;
    bool registrationScheduled_ = false;
    bool multipleActionsNameEnabled_ = true;
};

// The duration, in seconds, of the editor's object-assistant animation.
float KXObjectAssistantAnimationDuration();
