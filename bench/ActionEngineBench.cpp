// Running an object's click actions: 10,000 runs through the execution manager of an object with
// ten instant actions of ten kinds and five order rules, against the same work done directly for
// each run: the ten copies made through the coding layer, their order made with an oriented graph
// and its topological sort over the same rules, and the same notices posted on the same centre.
// Goal: at most 1.5x.
//
// Both sides are checked first to start the actions in the same order and to post the same
// notices in the same order. Each side is repeated and interleaved at random with the other; the
// ratio of the medians is printed after the table.
#include "bench/RatioReporter.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/collections/KXOrientedGraph.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs in one benchmark iteration, so a reported time covers all 10,000.
constexpr int kRuns = 10000;
// Must agree with the BENCH_KIND lines and with the list in Scene: main refuses to time anything
// unless this many actions start.
constexpr int kKinds = 10;

// What the actions started, by kind (only while checking).
std::vector<int>* startedKinds = nullptr;

// An action that finishes within its own start call, so a run has nothing to wait for. Both sides
// start their actions through this method, so its cost is the same for each.
class BenchAction : public KXNBAAction {
    QUOR_OBJECT(BenchAction, KXNBAAction)
public:
    // Stands for an action of no particular kind; the scene uses the numbered subclasses.
    virtual int kind() const { return -1; }
    void startInContext(KXActionExecutionContext*) override
    {
        // Null while timing, which leaves one pointer test per start.
        if (startedKinds) startedKinds->push_back(kind());
        notifyDidFinish();
    }
};

// Each number makes a class of its own, because the order rules are looked up by class name.
template <int K> class BenchKind : public BenchAction {
    QUOR_OBJECT(BenchKind, BenchAction)
public:
    int kind() const override { return K; }
};

// An object holding its actor, as a user object hands its out.
class BenchObject : public plat::Object {
    QUOR_OBJECT(BenchObject, plat::Object)
public:
    plat::Ref<KXActor> actor = plat::make<KXActor>();
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override
    {
        // Protocols are told apart by address; other requests go to the base class.
        if (&protocol == &KXActor::protocol()) return actor.get();
        return plat::Object::queryQuorInterface(protocol);
    }
};

// A context that lets every action run: the document's checks are not what is measured.
class BenchContext : public KXActionExecutionContext {
    QUOR_OBJECT(BenchContext, KXActionExecutionContext)
public:
    bool canRunAction(KXAction*) override { return true; }
    bool isAnySheetRunning() const override { return false; }
};

} // namespace

QUOR_DEFINE_CLASS(BenchAction, "BenchAction")
QUOR_DEFINE_CLASS(BenchObject, "BenchObject")
QUOR_DEFINE_CLASS(BenchContext, "BenchContext")
#define BENCH_KIND(K)                                                                                                  \
    template <> const ::plat::Class& BenchKind<K>::classObject()                                                       \
    {                                                                                                                  \
        static ::plat::Class* cls = ::plat::Class::define<BenchKind<K>>("BenchKind" #K, &BenchAction::classObject(),   \
            [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new BenchKind<K>(); }); });               \
        return *cls;                                                                                                   \
    }                                                                                                                  \
    [[maybe_unused]] static const ::plat::Class& benchKind##K = BenchKind<K>::classObject();
BENCH_KIND(0)
BENCH_KIND(1)
BENCH_KIND(2)
BENCH_KIND(3)
BENCH_KIND(4)
BENCH_KIND(5)
BENCH_KIND(6)
BENCH_KIND(7)
BENCH_KIND(8)
BENCH_KIND(9)

namespace {

// Five rules: order[first][second] = {synchronous, hasHigherPriority}.
struct Rule {
    // With `higher` set, runDirectly draws the graph edge from first to second, otherwise from
    // second to first.
    int first, second;
    bool higher;
};
// Each of the ten kinds occurs in exactly one rule, so the five pairs are independent and cannot
// form a cycle. The rule for 3 and 8 draws its edge from 8 to 3, although the scene stores 3 ahead
// of 8.
constexpr Rule kRules[] = { { 0, 5, true }, { 7, 2, true }, { 3, 8, false }, { 9, 1, true }, { 4, 6, false } };

// Must spell the names as BENCH_KIND registers them, for both the creation by type and the rule
// lookup.
std::string kindName(int k) { return "BenchKind" + std::to_string(k); }

plat::Dictionary orderRules()
{
    plat::Dictionary all;
    for (const Rule& r : kRules) {
        // Takes up the row already stored for this first kind, so that a second rule with the same
        // first kind would add to it instead of replacing it. With the present rules every row
        // starts empty.
        plat::Dictionary row
            = all[kindName(r.first)].isDictionary() ? all[kindName(r.first)].asDictionary() : plat::Dictionary();
        plat::Dictionary cell;
        cell.set("synchronous", true);
        cell.set("hasHigherPriority", r.higher);
        row.set(kindName(r.second), plat::Value(std::move(cell)));
        // The row is a separate dictionary, so it has to be put back under its name.
        all.set(kindName(r.first), plat::Value(std::move(row)));
    }
    return all;
}

plat::Ref<KXAction> makeKind(int k)
{
    // Creation goes by class name, so the kind must be registered by then; the static references
    // beside the BENCH_KIND specialisations see to that during start-up.
    plat::Ref<KXAction> action = KXAction::actionOfType(kindName(k));
    action->setEvents({ plat::Ref<KXActionEvent>(KXActionEvent::click()) });
    // Even kinds are synchronous and odd ones are not, so both settings occur in a run.
    action->setSynchronous(k % 2 == 0);
    return action;
}

struct Scene {
    plat::Ref<BenchObject> object = plat::make<BenchObject>();
    plat::Ref<KXActionExecutionManager> manager = plat::make<KXActionExecutionManager>();
    plat::Ref<BenchContext> context = plat::make<BenchContext>();
    std::vector<plat::Ref<KXAction>> actions;
    // The direct side has no queue or group, so these two plain objects are the senders of its
    // notices.
    plat::Ref<plat::Object> queueStandIn = plat::make<plat::Object>();
    plat::Ref<plat::Object> groupStandIn = plat::make<plat::Object>();
    Scene()
    {
        // Stored in an order the rules have to change.
        for (int k : { 3, 0, 9, 5, 1, 7, 6, 2, 8, 4 }) actions.push_back(makeKind(k));
        // The actor gets the same actions that runDirectly copies from, in the same order.
        object->actor->setActions(actions);
    }
};

// Built on first use, which is the check in main and so outside the timed runs. It is not deleted,
// so nothing of it is torn down at exit.
Scene& scene()
{
    static Scene* made = new Scene();
    return *made;
}

// Kept for all runs, so that building the rules is not charged to the direct side each time.
const plat::Dictionary& rulesDictionary()
{
    static const plat::Dictionary rules = orderRules();
    return rules;
}

void runThroughEngine()
{
    Scene& s = scene();
    s.manager->runActionsForObjectWithEventInContextForRequestor(
        s.object.get(), KXActionEvent::click(), s.context.get(), nullptr);
}

// The same work without the engine: copies, order, starts and notices.
void runDirectly()
{
    Scene& s = scene();
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    // Posted before any copying, as the list of notices is compared in order with the engine's.
    center.postNotificationName(KXActionQueueWillStartNotification, s.queueStandIn.get());
    auto graph = plat::make<KXOrientedGraph>();
    std::vector<plat::Ref<KXAction>> copies;
    copies.reserve(s.actions.size());
    for (const auto& action : s.actions) {
        // Each run starts fresh copies, made from the class and the dictionary form of a stored
        // action, and leaves the stored ones as they were.
        plat::Ref<KXAction> copy = plat::objectCast<KXAction>(
            objectWithExtraDictionary(action->isa(), extraDictionaryRepresentation(action.get())));
        // Set by hand, so the copy has the original's setting whatever the dictionary form
        // carries.
        copy->setSynchronous(action->isSynchronous());
        // Vertices and copies grow in step, so index i means the same action in both; the pair
        // loop below relies on it. The vector also holds a reference to each copy for the length
        // of the run.
        graph->addVertex(KXGraphVertex::vertexWithRepresentedObject(copy.get()).get());
        copies.push_back(copy);
    }
    const plat::Dictionary& rules = rulesDictionary();
    // Answers null when the row or the cell is missing. The pointer leads into the static rules
    // dictionary, so it stays valid after the lambda returns.
    auto rule = [&](const std::string& a, const std::string& b) -> const plat::Dictionary* {
        const plat::Value* row = rules.find(a);
        const plat::Value* cell = row && row->isDictionary() ? row->asDictionary().find(b) : nullptr;
        return cell && cell->isDictionary() ? &cell->asDictionary() : nullptr;
    };
    const auto& vertices = graph->mutableVertices();
    // Visits each unordered pair once, 45 pairs for ten actions, which is why a rule has to be
    // sought in both directions.
    for (size_t i = 0; i < vertices.size(); ++i)
        for (size_t j = i + 1; j < vertices.size(); ++j) {
            // The rule for (a, b) is tried first and the one for (b, a) only if that is missing.
            // For kinds 3 and 8 the first lookup finds `higher` false and draws the edge from 8 to
            // 3. Kind 6 is stored ahead of 4, so there the second lookup finds the rule for 4 and
            // 6, also false, and draws the edge from 6 to 4.
            const std::string& a = copies[i]->className();
            const std::string& b = copies[j]->className();
            if (const plat::Dictionary* r = rule(a, b))
                (*r)["hasHigherPriority"].asBool() ? graph->connectVertexToVertex(vertices[i].get(), vertices[j].get())
                                                   : graph->connectVertexToVertex(vertices[j].get(), vertices[i].get());
            else if (const plat::Dictionary* r = rule(b, a))
                (*r)["hasHigherPriority"].asBool() ? graph->connectVertexToVertex(vertices[j].get(), vertices[i].get())
                                                   : graph->connectVertexToVertex(vertices[i].get(), vertices[j].get());
        }
    // The cast needs no test, since every vertex was made from a KXAction above. Each action has
    // finished when its start returns, so a plain loop is enough.
    for (const auto& object : graph->topologicalSort())
        static_cast<KXAction*>(object.get())->startInContext(s.context.get());
    // The closing notices go from the group to the queue, the object and the manager. Changing
    // their order makes the check in main fail.
    center.postNotificationName(KXQuorActionDidFinishNotification, s.groupStandIn.get());
    center.postNotificationName(KXActionQueueDidFinishNotification, s.queueStandIn.get());
    plat::Dictionary info;
    // The finish notice for the object carries the event that set off the run.
    info.set(KXActionsForObjectDidFinishEventKey, plat::Value(plat::Ref<plat::Object>(KXActionEvent::click())));
    center.postNotificationName(KXActionsForObjectDidFinishNotification, s.object.get(), plat::Value(std::move(info)));
    center.postNotificationName(KXActionExecutionManagerDidBecomeIdleNotification, s.manager.get());
}

// The kinds started and the names of the notices posted by one run.
std::pair<std::vector<int>, std::vector<std::string>> recorded(void (*run)())
{
    std::vector<int> kinds;
    std::vector<std::string> names;
    // Only the address matters: it identifies the observer, so one removal call ends all five
    // subscriptions.
    int recorder = 0;
    for (const char* name :
        { KXActionQueueWillStartNotification, KXQuorActionDidFinishNotification, KXActionQueueDidFinishNotification,
            KXActionsForObjectDidFinishNotification, KXActionExecutionManagerDidBecomeIdleNotification })
        plat::NotificationCenter::defaultCenter().addObserver(
            &recorder, [&names](const plat::Notification& n) { names.push_back(n.name()); }, name);
    // Points at a local vector, so it must be set back to null before this function returns. The
    // subscriptions refer to a local in the same way and are removed for the same reason.
    startedKinds = &kinds;
    run();
    startedKinds = nullptr;
    plat::NotificationCenter::defaultCenter().removeObserver(&recorder);
    return { kinds, names };
}

void BM_ClickRunsThroughTheEngine(benchmark::State& state)
{
    for (auto _ : state) {
        // One pool per iteration: what the 10,000 runs autorelease is let go inside the timed part
        // and does not pile up over iterations.
        plat::AutoreleasePool pool;
        for (int i = 0; i < kRuns; ++i) runThroughEngine();
    }
}

void BM_ClickRunsDoneDirectly(benchmark::State& state)
{
    // Same pool and same number of runs as on the engine's side, so that the ratio compares the
    // runs alone.
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        for (int i = 0; i < kRuns; ++i) runDirectly();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Taken before the scene exists, as the base for the figure printed at the end.
    const long startKiB = bench::peakResidentKiB();
    // A named local, so the rules stay in force through the check and all timed runs, until main
    // returns.
    KXActionQueue::ScopedActionsOrder order(orderRules());
    {
        // The check has a pool of its own, drained before timing begins. It also builds the scene
        // and the rules ahead of the measurements.
        plat::AutoreleasePool pool;
        auto engine = recorded(runThroughEngine);
        auto direct = recorded(runDirectly);
        // Compares kinds and notice names, both in order. The count is tested too, as two runs
        // that started nothing would otherwise pass for equal.
        if (engine != direct || engine.first.size() != kKinds) {
            std::fprintf(stderr, "the engine and the direct run start or announce differently: not timed\n");
            return 1;
        }
    }
    benchmark::RegisterBenchmark("ClickRunsThroughTheEngine", BM_ClickRunsThroughTheEngine)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ClickRunsDoneDirectly", BM_ClickRunsDoneDirectly)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    double a = reporter.time("ClickRunsThroughTheEngine"), b = reporter.time("ClickRunsDoneDirectly");
    // The ratio needs a time from both sides; without this test a missing one could lead to a
    // division by zero. The goal is printed for the reader and does not affect the exit status.
    if (a > 0 && b > 0)
        std::printf("ClickRunsThroughTheEngine / ClickRunsDoneDirectly: %.3f (goal: at most 1.5)\n", a / b);
    std::printf("peak resident set: %ld KiB (%ld KiB before the runs)\n", bench::peakResidentKiB(), startKiB);
    return 0;
}
