// Small actions and a context for the queue, synchronizer and manager tests: actions that
// finish at once or when told, a log of their starts and stops, and a context whose answers
// (may an action run, is a sheet open) the test sets.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "platform/foundation/NotificationCenter.h"

#include <string>
#include <vector>

namespace actiontest {

// What the test actions did, in order ("start A", "stop A"), and the runs not yet finished.
struct ActionLog {
    std::vector<std::string> entries;
    std::vector<plat::Ref<KXAction>> waiting;
};
ActionLog& actionLog();
// Empties the log (each test starts and ends with it empty).
void resetActionLog();

// An action named by a kept key (so that its copies keep the name) that finishes inside its
// start, or, when made `told`, when the test calls `finishWaiting`.
class TestAction : public KXNBAAction {
    QUOR_OBJECT(TestAction, KXNBAAction)
public:
    TestAction() = default;
    std::string name() const;
    void startInContext(KXActionExecutionContext* context) override;
    bool canBeStopped() const override { return flag("stoppable"); }
    void stop(plat::Object* sender) override;
    bool isValid() const override { return !flag("invalid"); }
    bool isAbleToStartInInvalidState() const override { return flag("startsInvalid"); }

protected:
    ~TestAction() override = default;
    bool flag(const char* key) const;
};

// A navigation-like action: takes the player away (synchronous, fixed so), nothing more.
class TakeawayTestAction : public KXTakeawayAction {
    QUOR_OBJECT(TakeawayTestAction, KXTakeawayAction)
public:
    TakeawayTestAction() = default;
    void startInContext(KXActionExecutionContext* context) override;
    bool canBeStopped() const override { return true; }
    void stop(plat::Object* sender) override;
};

// Kinds for order rules: three unrelated kinds and a kind of the first. (Plain test actions are
// left out of ordering cases: every kind here has them as base.)
class FirstTestAction : public TestAction {
    QUOR_OBJECT(FirstTestAction, TestAction)
public:
    FirstTestAction() = default;
};
class OtherTestAction : public TestAction {
    QUOR_OBJECT(OtherTestAction, TestAction)
public:
    OtherTestAction() = default;
};
class ThirdTestAction : public TestAction {
    QUOR_OBJECT(ThirdTestAction, TestAction)
public:
    ThirdTestAction() = default;
};
class DerivedTestAction : public FirstTestAction {
    QUOR_OBJECT(DerivedTestAction, FirstTestAction)
public:
    DerivedTestAction() = default;
};

// Options of a test action, kept as stored values so that copies carry them.
struct Made {
    bool told = false;
    bool synchronous = true;
    bool stoppable = true;
    bool invalid = false;
    bool startsInvalid = false;
};
template <class T = TestAction> plat::Ref<T> makeAction(const std::string& name, Made made = {})
{
    auto action = plat::make<T>();
    action->setExtraValueForUndefinedKey(plat::Value(name), "testName");
    action->setExtraValueForUndefinedKey(plat::Value(made.told), "told");
    action->setExtraValueForUndefinedKey(plat::Value(made.stoppable), "stoppable");
    action->setExtraValueForUndefinedKey(plat::Value(made.invalid), "invalid");
    action->setExtraValueForUndefinedKey(plat::Value(made.startsInvalid), "startsInvalid");
    action->setSynchronous(made.synchronous);
    return action;
}

// Finishes the waiting run of that name (the first, when several).
bool finishWaiting(const std::string& name);

// A context without document whose run check and sheet the test decides.
class TestContext : public KXActionExecutionContext {
    QUOR_OBJECT(TestContext, KXActionExecutionContext)
public:
    TestContext() = default;
    bool refuses = false;
    bool sheetRunning = false;
    plat::Ref<plat::Object> window = plat::make<plat::Object>();
    std::vector<std::string> refused;

    bool canRunAction(KXAction* action) override { return !refuses; }
    void notifyUserAboutActionRunningFailureIfNeeded(KXAction* action) override;
    plat::Object* currentWindowWithSheet() const override { return window.get(); }
    bool isAnySheetRunning() const override { return sheetRunning; }
    // Ends the sheet as a window does.
    void endSheet();
};

// An object with an actor of its own, as user objects hand theirs out.
class ActingObject : public plat::Object, public KXUserObjectSupport {
    QUOR_OBJECT(ActingObject, plat::Object)
public:
    ActingObject();
    plat::Ref<KXActor> actor;
    KXNode* ownStack = nullptr;

    // The actions, each running on `event`.
    void setActions(std::vector<plat::Ref<KXAction>> actions, KXActionEvent* event);
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;
    KXNode* stack() override { return ownStack; }
    KXNode* card() override { return nullptr; }
    plat::Object* document() override { return nullptr; }
    KXUniqueNameGenerator* uniqueNameGenerator() override { return nullptr; }

protected:
    ~ActingObject() override = default;
};

// Records the names of notices (and their objects) posted on the default centre.
class NoticeRecorder {
public:
    explicit NoticeRecorder(std::vector<std::string> names);
    ~NoticeRecorder();
    struct Notice {
        std::string name;
        plat::Ref<plat::Object> object;
        plat::Value userInfo;
    };
    std::vector<Notice> notices;
    size_t count(const std::string& name) const;
};

} // namespace actiontest
