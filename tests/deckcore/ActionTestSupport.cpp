/*
 * Gives the tests actions whose finish they control: starts and stops are written to one log
 * shared by the whole process, and an unfinished run sits in its waiting list until finishWaiting
 * or stop takes it out and calls notifyDidFinish. Names and options are read from extra values
 * stored on the action, not from members. The context ends its sheet through a window notice on
 * the default centre, and the recorder gathers notices from the same centre. As the log is shared,
 * a test has to reset it before and after its runs.
 */
#include "ActionTestSupport.h"

#include "platform/ui/Window.h"

#include <algorithm>

namespace actiontest {

QUOR_DEFINE_CLASS(TestAction, "RunTestAction",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new TestAction(); }); })
QUOR_DEFINE_CLASS(FirstTestAction, "RunTestFirstAction",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new FirstTestAction(); }); })
QUOR_DEFINE_CLASS(OtherTestAction, "RunTestOtherAction",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new OtherTestAction(); }); })
QUOR_DEFINE_CLASS(ThirdTestAction, "RunTestThirdAction",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ThirdTestAction(); }); })
QUOR_DEFINE_CLASS(DerivedTestAction, "RunTestDerivedAction",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new DerivedTestAction(); }); })
QUOR_DEFINE_CLASS(TakeawayTestAction, "RunTestTakeawayAction",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new TakeawayTestAction(); }); })
QUOR_DEFINE_CLASS(TestContext, "RunTestContext")
QUOR_DEFINE_CLASS(ActingObject, "RunTestActingObject", [](plat::Class& c) { c.adopt(KXUserObjectSupport::protocol()); })

namespace {

std::string keptName(const KXAction* action)
{
    // An action without a kept text name goes by its type, so it can still be logged and found.
    std::optional<plat::Value> name = action->extraValueForUndefinedKey("testName");
    return name && name->isString() ? name->asString() : action->actionType();
}

} // namespace

ActionLog& actionLog()
{
    static ActionLog log;
    return log;
}

void resetActionLog()
{
    actionLog().entries.clear();
    actionLog().waiting.clear();
}

std::string TestAction::name() const { return keptName(this); }

bool TestAction::flag(const char* key) const
{
    std::optional<plat::Value> value = extraValueForUndefinedKey(key);
    // A missing key reads as false, so an action made without makeAction finishes inside its start
    // and cannot be stopped.
    return value && value->asBool();
}

void TestAction::startInContext(KXActionExecutionContext*)
{
    // Logged before the finish, because notifyDidFinish can start the next action within this call
    // and its entry would otherwise come first.
    actionLog().entries.push_back("start " + name());
    if (flag("told"))
        actionLog().waiting.emplace_back(this);
    else
        notifyDidFinish();
}

void TestAction::stop(plat::Object*)
{
    actionLog().entries.push_back("stop " + name());
    // Taken out before the finish, so that a later finishWaiting cannot finish the stopped run
    // again.
    std::erase(actionLog().waiting, plat::Ref<KXAction>(this));
    notifyDidFinish();
}

void TakeawayTestAction::startInContext(KXActionExecutionContext*)
{
    actionLog().entries.push_back("start " + keptName(this));
    actionLog().waiting.emplace_back(this);
}

void TakeawayTestAction::stop(plat::Object*)
{
    actionLog().entries.push_back("stop " + keptName(this));
    std::erase(actionLog().waiting, plat::Ref<KXAction>(this));
    notifyDidFinish();
}

bool finishWaiting(const std::string& name)
{
    auto& waiting = actionLog().waiting;
    auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& a) { return keptName(a.get()) == name; });
    if (it == waiting.end()) return false;
    // The copy keeps the action alive once its entry is gone. The entry goes before the finish,
    // since a finish can start actions that add to the list and make the iterator invalid.
    plat::Ref<KXAction> action = *it;
    waiting.erase(it);
    action->notifyDidFinish();
    return true;
}

ActingObject::ActingObject()
    : actor(plat::make<KXActor>())
{
}

void ActingObject::setActions(std::vector<plat::Ref<KXAction>> actions, KXActionEvent* event)
{
    // The events are set first, because the next line moves the list away.
    for (const auto& action : actions) action->setEvents({ plat::Ref<KXActionEvent>(event) });
    actor->setActions(std::move(actions));
}

plat::Object* ActingObject::queryQuorInterface(const plat::Protocol& protocol)
{
    if (&protocol == &KXActor::protocol()) return actor.get();
    return plat::Object::queryQuorInterface(protocol);
}

void TestContext::notifyUserAboutActionRunningFailureIfNeeded(KXAction* action) { refused.push_back(keptName(action)); }

void TestContext::endSheet()
{
    // Cleared before the notice goes out, so that a listener asking isAnySheetRunning gets the new
    // answer and can go on.
    sheetRunning = false;
    plat::NotificationCenter::defaultCenter().postNotificationName(plat::WindowDidEndSheetNotification, window.get());
}

NoticeRecorder::NoticeRecorder(std::vector<std::string> names)
{
    for (const auto& name : names)
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const plat::Notification& n) {
                notices.push_back(Notice { n.name(), n.object(), n.userInfo() });
            },
            name);
}

// The observers hold this object's address, so they must be gone before it is.
NoticeRecorder::~NoticeRecorder() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

size_t NoticeRecorder::count(const std::string& name) const
{
    return std::count_if(notices.begin(), notices.end(), [&](const Notice& n) { return n.name == name; });
}

} // namespace actiontest

#include "DocumentTestSupport.h"

QUOR_DEFINE_CLASS(documenttest::TakeawayController, "TestTakeawayController")
