#include "platform/foundation/Thread.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace plat {

bool Thread::isMainThread()
{
    // On Linux the thread the process started on has the process's id.
    static thread_local const bool isMain = gettid() == getpid();
    return isMain;
}

bool Thread::detachNewThread(std::function<void()> body, std::string name)
{
    try {
        std::thread([body = std::move(body), name = std::move(name)]() mutable {
            if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            AutoreleasePool pool;
            try {
                body();
            } catch (const std::exception& e) {
                log(format("*** thread %@ ended by an exception: %@", { name, e.what() }));
            }
            body = nullptr; // what the body holds goes while the pool is still open
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        log(format("*** could not start thread %@: %@", { name, e.what() }));
        return false;
    }
}

namespace {

// Sends `selector` with `argument` when the method takes one.
void sendWithArgument(Object* target, Sel selector, const Value& argument)
{
    if (!target || !selector) return;
    const MethodSignature* signature = target->methodSignatureForSelector(selector);
    if (signature && signature->argumentCount == 0)
        target->perform(selector);
    else
        target->perform(selector, argument);
}

// Tells a waiting thread that the work was run, or dropped, when the last copy of the handed
// block goes.
struct DoneSignal {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
};
struct SignalWhenGone {
    std::shared_ptr<DoneSignal> signal;
    ~SignalWhenGone()
    {
        if (!signal) return;
        std::lock_guard lock(signal->mutex);
        signal->done = true;
        signal->condition.notify_all();
    }
};

} // namespace

void Thread::performOnMainThread(std::function<void()> work, bool waitUntilDone, std::vector<std::string> modes)
{
    if (!work) return;
    if (waitUntilDone && isMainThread()) {
        work();
        return;
    }
    if (!waitUntilDone) {
        RunLoop::main()->performBlock(std::move(work), std::move(modes));
        return;
    }
    auto signal = std::make_shared<DoneSignal>();
    {
        auto notifier = std::make_shared<SignalWhenGone>();
        notifier->signal = signal;
        RunLoop::main()->performBlock(
            [work = std::move(work), notifier = std::move(notifier)] { work(); }, std::move(modes));
    }
    std::unique_lock lock(signal->mutex);
    signal->condition.wait(lock, [&] { return signal->done; });
}

void Thread::performOnMainThread(
    Object* target, Sel selector, Value argument, bool waitUntilDone, std::vector<std::string> modes)
{
    if (!target) return;
    performOnMainThread([target = Ref<Object>(target), selector,
                            argument = std::move(argument)] { sendWithArgument(target.get(), selector, argument); },
        waitUntilDone, std::move(modes));
}

void Thread::performOnMainThread(const Invocation& invocation, bool waitUntilDone, std::vector<std::string> modes)
{
    performOnMainThread([copy = invocation]() mutable { copy.invoke(); }, waitUntilDone, std::move(modes));
}

// MARK: Delayed performs

namespace {

struct DelayedPerform {
    Ref<Object> target;
    Sel selector;
    Value argument;
    Ref<Timer> timer;
};

// Set once this thread's list is gone: objects that thread-local storage destroyed later (an
// autorelease pool draining at thread exit) may still cancel their performs, and find none.
// Trivially destructible, so it outlives every other thread-local object.
thread_local bool delayedPerformsEnded = false;

struct DelayedPerformList {
    std::vector<std::shared_ptr<DelayedPerform>> items;
    ~DelayedPerformList()
    {
        delayedPerformsEnded = true;
        // Targets released here may cancel their own performs: the list is already empty.
        auto ending = std::move(items);
    }
};

// The delayed performs waiting on this thread's run loop; null once the thread is ending.
std::vector<std::shared_ptr<DelayedPerform>>* delayedPerforms()
{
    if (delayedPerformsEnded) return nullptr;
    static thread_local DelayedPerformList list;
    return &list.items;
}

void forget(const std::shared_ptr<DelayedPerform>& perform)
{
    if (auto* list = delayedPerforms()) std::erase(*list, perform);
}

// Takes the delayed performs that `matches` picks off this thread's list and invalidates their
// timers (after the list is consistent: a timer's end may release what a perform held).
template <class Match> void cancelWhere(Match matches)
{
    std::vector<std::shared_ptr<DelayedPerform>> cancelled;
    auto* performs = delayedPerforms();
    if (!performs) return;
    auto& list = *performs;
    for (auto it = list.begin(); it != list.end();) {
        if (matches(**it)) {
            cancelled.push_back(std::move(*it));
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& p : cancelled) p->timer->invalidate();
}

} // namespace

void Thread::performAfterDelay(
    Object* target, Sel selector, Value argument, double delay, std::vector<std::string> modes)
{
    if (!target || !selector) return;
    auto perform
        = std::make_shared<DelayedPerform>(DelayedPerform { Ref<Object>(target), selector, std::move(argument), {} });
    std::weak_ptr<DelayedPerform> weak = perform;
    perform->timer = Timer::make(Date { Clock::now().sinceReferenceDate + std::max(0.0, delay) }, 0, [weak](Timer*) {
        std::shared_ptr<DelayedPerform> p = weak.lock();
        if (!p) return;
        forget(p);
        sendWithArgument(p->target.get(), p->selector, p->argument);
    });
    RunLoop* loop = RunLoop::current();
    for (const std::string& mode : modes) loop->addTimer(perform->timer.get(), mode);
    if (auto* list = delayedPerforms())
        list->push_back(std::move(perform));
    else
        perform->timer->invalidate(); // the thread is ending: nothing will run it
}

void Thread::cancelPreviousPerformRequests(Object* target)
{
    cancelWhere([&](const DelayedPerform& p) { return p.target.get() == target; });
}

void Thread::cancelPreviousPerformRequests(Object* target, Sel selector, const Value& argument)
{
    cancelWhere([&](const DelayedPerform& p) {
        return p.target.get() == target && p.selector == selector && p.argument == argument;
    });
}

} // namespace plat
