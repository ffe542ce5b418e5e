#include "platform/foundation/RunLoopPerform.h"

#include "platform/foundation/RunLoopObserver.h"

#include <memory>
#include <mutex>

namespace plat {

namespace {

struct Perform {
    RunLoop* loop;
    const void* owner;
    Ref<Object> target;
    Sel selector;
    Value argument;
    std::function<void()> work;
    Ref<RunLoopObserver> observer;
    std::vector<std::string> modes;
};

// Every waiting perform of the process; a loop's performs are added and run on its thread, but
// a loop's list is read under the lock since tests and other loops share the table.
std::mutex& performsLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::shared_ptr<Perform>>& performs()
{
    static std::vector<std::shared_ptr<Perform>> list;
    return list;
}

void send(Object* target, Sel selector, const Value& argument)
{
    const MethodSignature* signature = target->methodSignatureForSelector(selector);
    if (signature && signature->argumentCount == 0)
        target->perform(selector);
    else
        target->perform(selector, argument);
}

void schedule(std::shared_ptr<Perform> perform, uint64_t order)
{
    std::weak_ptr<Perform> weak = perform;
    // The observer's order shares the scale of the loop's other observers (the display pass
    // before waiting is 2,000,000), so the largest order comes after everything of its turn.
    perform->observer = make<RunLoopObserver>(RunLoopActivity::BeforeTimers | RunLoopActivity::BeforeWaiting, false,
        int64_t(order), [weak](RunLoopObserver*, uint32_t) {
            std::shared_ptr<Perform> p = weak.lock();
            if (!p) return;
            {
                std::lock_guard lock(performsLock());
                std::erase(performs(), p);
            }
            for (const std::string& mode : p->modes) p->loop->removeObserver(p->observer.get(), mode);
            if (p->work)
                p->work();
            else if (p->target)
                send(p->target.get(), p->selector, p->argument);
        });
    {
        std::lock_guard lock(performsLock());
        performs().push_back(perform);
    }
    for (const std::string& mode : perform->modes) perform->loop->addObserver(perform->observer.get(), mode);
    // A perform asked for while the loop tells its observers that it will wait runs after the
    // wait: waking the loop makes that wait end at once.
    perform->loop->wakeUp();
}

template <class Match> void cancelWhere(RunLoop* loop, Match matches)
{
    std::vector<std::shared_ptr<Perform>> cancelled;
    {
        std::lock_guard lock(performsLock());
        auto& list = performs();
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->loop == loop && matches(**it)) {
                cancelled.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: dropping a perform releases its target and argument.
    for (auto& p : cancelled) {
        p->observer->invalidate();
        for (const std::string& mode : p->modes) loop->removeObserver(p->observer.get(), mode);
    }
}

} // namespace

void RunLoopPerform::performSelector(
    RunLoop* loop, Sel selector, Object* target, Value argument, uint64_t order, std::vector<std::string> modes)
{
    if (!loop || !target || !selector || modes.empty()) return;
    auto p = std::make_shared<Perform>(
        Perform { loop, target, Ref<Object>(target), selector, std::move(argument), {}, {}, std::move(modes) });
    schedule(std::move(p), order);
}

void RunLoopPerform::performFunction(
    RunLoop* loop, std::function<void()> work, const void* owner, uint64_t order, std::vector<std::string> modes)
{
    if (!loop || !work || modes.empty()) return;
    auto p
        = std::make_shared<Perform>(Perform { loop, owner, {}, Sel(), Value(), std::move(work), {}, std::move(modes) });
    schedule(std::move(p), order);
}

void RunLoopPerform::cancelPerformSelector(RunLoop* loop, Sel selector, Object* target, const Value& argument)
{
    if (!target) return;
    cancelWhere(loop,
        [&](const Perform& p) { return p.target.get() == target && p.selector == selector && p.argument == argument; });
}

void RunLoopPerform::cancelPerformsWithTarget(RunLoop* loop, const void* target)
{
    if (!target) return;
    cancelWhere(loop, [&](const Perform& p) { return p.owner == target; });
}

size_t RunLoopPerform::pendingCount(RunLoop* loop)
{
    std::lock_guard lock(performsLock());
    size_t n = 0;
    for (const auto& p : performs())
        if (p->loop == loop) ++n;
    return n;
}

} // namespace plat
